/*
 * The test follows the presence of a contact who is online twice. alice and bob subscribe to each
 * other, bob logs in with a second resource of higher priority, and alice's presence store and
 * roster are checked before and after that resource leaves. Two helpers serve the waits: one tells
 * when a subscription is complete, the other words the store's content for a failure message.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Peer.h"
#include "support/Server.h"

namespace interop {
namespace {

using corvane::Presence;
using corvane::Roster;

// containsJID comes first, so that the roster is indexed only with a contact it holds.
bool subscribedBothWays(const Client& client, const std::string& contact) {
    const Roster& roster = client.session.roster();
    return roster.containsJID(contact) && roster[contact].getSubsType() == Roster::Both;
}

// Lists the stored presences in the store's order, or says that there are none, so that a wait
// that ran out shows what had arrived.
std::string stored(const corvane::PresenceDB& store, const std::string& contact) {
    if (!store.contains(contact)) return "nothing stored for " + contact;
    std::string text = "stored for " + contact + ":";
    auto range = store.equal_range(contact);
    for (auto p = range.first; p != range.second; ++p) text += " " + p->toString();
    return text;
}

// alice and bob subscribe to each other; bob is then online with two
// resources of different priorities.
TEST(Presence, OfAContactWithTwoResourcesIsStoredBestFirstAndShownInTheRoster) {
    Client alice("alice", "desk");
    Client bob("bob", "low");
    // Both are set to accept before they log in, so that no subscription request can come in ahead
    // of it.
    alice.acceptSubscriptions();
    bob.acceptSubscriptions();
    alice.login();
    bob.login();
    ASSERT_TRUE(runUntil({&alice, &bob}, [&] { return alice.rosterReceived && bob.rosterReceived; }));
    alice.session << Presence("", Presence::Available, Presence::Online, "", "0");
    bob.session << Presence("", Presence::Available, Presence::Online, "low one", "1");

    // Each side adds the other to its roster and asks for the other's presence. It takes both
    // requests, each accepted, to bring the two rosters to Both.
    for (Client* client : {&alice, &bob}) {
        const std::string& other = client == &alice ? bob.bareJID() : alice.bareJID();
        client->session.roster() << Roster::Item(other, "");
        client->session << Presence(other, Presence::Subscribe, Presence::Invalid, "", "0");
    }
    // The second resource logs in only after this, so that its presence falls under a finished
    // subscription and is passed on to alice.
    ASSERT_TRUE(runUntil({&alice, &bob}, [&] {
        return subscribedBothWays(alice, bob.bareJID()) && subscribedBothWays(bob, alice.bareJID());
    }));

    Client bobHigh("bob", "high");
    bobHigh.login();
    ASSERT_TRUE(runUntil({&alice, &bob, &bobHigh}, [&] { return bobHigh.rosterReceived; }));
    bobHigh.session << Presence("", Presence::Available, Presence::Away, "high one", "5");

    // The store also keeps the server's "subscribed" notice from the bare
    // address; the resources are the available presences.
    const corvane::PresenceDB& store = alice.session.presenceDB();
    // Reads the store anew on each call, which makes it usable as a wait condition, and keeps the
    // store's order, which the checks on best rely on.
    auto resources = [&] {
        std::vector<Presence> available;
        if (store.contains(bob.bareJID())) {
            auto range = store.equal_range(bob.bareJID());
            for (auto p = range.first; p != range.second; ++p)
                if (p->getType() == Presence::Available) available.push_back(*p);
        }
        return available;
    };
    ASSERT_TRUE(runUntil({&alice, &bob, &bobHigh}, [&] { return resources().size() == 2; }))
        << stored(store, bob.bareJID());
    std::vector<Presence> best = resources();
    // Priority 5 comes before priority 1, although the resource with 5 arrived later and is away.
    EXPECT_EQ(bobHigh.jid(), best[0].getFrom());
    EXPECT_EQ(5, best[0].getPriority());
    EXPECT_EQ(Presence::Away, best[0].getShow());
    EXPECT_EQ(bob.jid(), best[1].getFrom());
    EXPECT_EQ(1, best[1].getPriority());
    // With the bare address find gives the first, best presence, here "high"; findExact with a
    // full address reaches the lower one.
    EXPECT_EQ(bobHigh.jid(), store.find(bob.bareJID())->getFrom());
    EXPECT_EQ("low one", store.findExact(bob.jid()).getStatus());
    EXPECT_TRUE(store.available(bob.bareJID()));
    EXPECT_TRUE(alice.session.roster()[bob.bareJID()].isAvailable());

    // One resource leaving must not make the contact unavailable: the store falls back to "low",
    // and the roster still shows bob as online.
    bobHigh.logout();
    ASSERT_TRUE(runUntil({&alice, &bob}, [&] { return resources().size() == 1; })) << stored(store, bob.bareJID());
    EXPECT_EQ(bob.jid(), store.find(bob.bareJID())->getFrom());
    EXPECT_TRUE(alice.session.roster()[bob.bareJID()].isAvailable());
    bob.logout();
    alice.logout();
}

}  // namespace
}  // namespace interop
