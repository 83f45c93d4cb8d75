// Exactly once, end to end: two accounts exchange numbered messages while a
// relay cuts one client's connection again and again at random points; each
// cut is resumed on a new connection, and every message arrives once.

#include <chrono>
#include <iostream>

#include <gtest/gtest.h>

#include "Exchange.h"
#include "Seed.h"
#include "support/Relay.h"
#include "support/Server.h"
#include "support/Traveller.h"

namespace interop {
namespace {

using corvane::StreamManagement;
using std::chrono::seconds;

constexpr int messagesEachWay = 1000;
constexpr int fewestCuts = 20;

TEST(StreamManagementEndToEnd, EveryMessageArrivesOnceOverManyCuts) {
    const std::uint32_t seed = chooseSeed();
    Relay::Plan plan;
    plan.seed = seed;
    plan.maxCuts = 5 * fewestCuts;
    // The run carries some 850 kB through the relay (a login some 6 kB, a
    // message each way some 0.4 kB): cuts fall all over it, some into logins
    // and resumptions, and even connections that all carried the most would
    // need more than the fewest cuts.
    plan.fewestBytes = 1;
    plan.mostBytes = 16384;
    plan.lifetime = seconds(240);
    Relay relay(server().port, plan);
    Traveller alice("alice", "roaming", relay.port());
    Traveller bob("bob", "steady", server().port);
    alice.start();
    bob.start();
    ASSERT_TRUE(Traveller::travel(
        {&alice, &bob}, [&] { return alice.has(StreamManagement::Outcome::Enabled) && bob.online(); }, seconds(20)));
    ASSERT_TRUE(alice.session.getStreamManagementState().canResume());

    relay.startCutting();
    Flow out(alice, bob, messagesEachWay, 50);
    Flow back(bob, alice, messagesEachWay, 50);
    const bool exchanged = Traveller::travel(
        {&alice, &bob},
        [&] {
            return out.sent() == messagesEachWay && back.sent() == messagesEachWay && out.arrivedAll() &&
                   back.arrivedAll();
        },
        seconds(150),
        [&] {
            out.step();
            back.step();
        });
    EXPECT_TRUE(exchanged) << "alice sent " << out.sent() << ", bob " << back.sent();
    // A last message each way: a stanza sent twice would come before it, as
    // each stream keeps its order.
    bool aliceDone = false;
    bool bobDone = false;
    Traveller::travel(
        {&alice, &bob}, [&] { return alice.arrived("done") && bob.arrived("done"); }, seconds(30),
        [&] {
            if (!aliceDone && alice.online()) {
                alice.send(bob.jid(), "done");
                aliceDone = true;
            }
            if (!bobDone && bob.online()) {
                bob.send(alice.jid(), "done");
                bobDone = true;
            }
        });
    const int cuts = relay.cuts();
    const int lost = out.missing() + back.missing();
    const int duplicated = out.duplicated() + back.duplicated();
    std::cout << "stream management: " << server().name << ": " << messagesEachWay << " messages each way over " << cuts
              << " cuts: " << lost << " lost, " << duplicated << " duplicated" << std::endl;
    EXPECT_GE(cuts, fewestCuts);
    EXPECT_EQ(0, lost);
    EXPECT_EQ(0, duplicated);
    EXPECT_EQ(1, alice.logins) << "every cut is resumed, none logs in afresh";
    EXPECT_FALSE(alice.has(StreamManagement::Outcome::ResumeFailed));
    EXPECT_TRUE(alice.handedBack().empty());
    EXPECT_TRUE(bob.handedBack().empty());
    alice.logout();
    bob.logout();
    Traveller::travel(
        {&alice, &bob}, [&] { return alice.loggedOut() && bob.loggedOut(); }, seconds(5));
}

}  // namespace
}  // namespace interop
