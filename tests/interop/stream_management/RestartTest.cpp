// A server restart in the middle of an exchange: the streams cannot be
// resumed, and every message either arrived or was handed back to its
// sender as possibly undelivered; none is lost silently.

#include <chrono>
#include <iostream>
#include <random>

#include <gtest/gtest.h>

#include "Exchange.h"
#include "Seed.h"
#include "support/Relay.h"
#include "support/Server.h"
#include "support/Traveller.h"

namespace interop {
namespace {

using std::chrono::seconds;

constexpr int messagesEachWay = 200;
constexpr int window = 20;

std::string describe(const Traveller& traveller) {
    std::string text = traveller.jid() + ": " + std::to_string(traveller.connections) + " connections, " +
                       std::to_string(traveller.logins) + " logins, " + std::to_string(traveller.ends.size()) + " ends";
    if (!traveller.ends.empty()) text += ", the last: " + corvane::describe(traveller.ends.back());
    return text;
}

TEST(StreamManagementEndToEnd, NothingIsLostSilentlyOverARestart) {
    std::mt19937 random(chooseSeed());
    // Both clients go through the relay. The restart comes once everything
    // sent so far has arrived, after some more messages that the relay
    // holds: those never reach the server, and nothing the server took is
    // still on its way to the other client when it stops (a server that
    // drops what it acknowledged would be at fault, not the clients).
    Relay::Plan plan;
    plan.lifetime = seconds(240);
    Relay relay(server().port, plan);
    Traveller carol("carol", "restart", relay.port());
    Traveller dave("dave", "restart", relay.port());
    carol.start();
    dave.start();
    Flow one(carol, dave, messagesEachWay, window);
    Flow two(dave, carol, messagesEachWay, window);
    // Messages to a client the server does not know would come back as errors.
    const auto step = [&] {
        if (!carol.online() || !dave.online()) return;
        one.step();
        two.step();
    };
    const int before = std::uniform_int_distribution<int>(messagesEachWay / 4, messagesEachWay / 2)(random);
    const int held = std::uniform_int_distribution<int>(1, window)(random);
    one.setLimit(before);
    two.setLimit(before);
    ASSERT_TRUE(Traveller::travel(
        {&carol, &dave},
        [&] { return one.sent() == before && two.sent() == before && one.arrivedAll() && two.arrivedAll(); },
        seconds(60), step));

    relay.hold();
    one.setLimit(before + held);
    two.setLimit(before + held);
    step();
    ASSERT_EQ(before + held, one.sent());
    ASSERT_EQ(before + held, two.sent());
    ASSERT_TRUE(server().restart());
    relay.release();

    one.setLimit(messagesEachWay);
    two.setLimit(messagesEachWay);
    const bool accounted = Traveller::travel(
        {&carol, &dave}, [&] { return one.accountedFor() && two.accountedFor(); }, seconds(90), step);
    EXPECT_TRUE(accounted) << "carol sent " << one.sent() << ", dave " << two.sent() << "; " << describe(carol) << "; "
                           << describe(dave);
    const int lost = one.lost() + two.lost();
    const int handedBack = one.handedBack() + two.handedBack();
    std::cout << "stream management: " << server().name << ": " << messagesEachWay
              << " messages each way over a restart: " << lost << " lost, " << handedBack << " handed back"
              << std::endl;
    EXPECT_EQ(0, lost);
    // The server never saw those, so they came back.
    EXPECT_GE(one.handedBack(), held);
    EXPECT_GE(two.handedBack(), held);
    // A fresh login each, after the server had forgotten the streams.
    EXPECT_EQ(2, carol.logins);
    EXPECT_EQ(2, dave.logins);
    EXPECT_FALSE(carol.has(corvane::StreamManagement::Outcome::Resumed));
    EXPECT_FALSE(dave.has(corvane::StreamManagement::Outcome::Resumed));
    carol.logout();
    dave.logout();
    Traveller::travel(
        {&carol, &dave}, [&] { return carol.loggedOut() && dave.loggedOut(); }, seconds(5));
}

}  // namespace
}  // namespace interop
