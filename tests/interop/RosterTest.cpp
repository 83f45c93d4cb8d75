/*
 * Takes one contact through its whole life in carol's roster on a live server: added, moved into
 * groups, deleted. Each step sends a request and then runs the poll loop until the matching roster
 * signal has fired, so the local roster is checked only after it has reported the change.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/Peer.h"
#include "support/Server.h"

namespace interop {
namespace {

using corvane::Roster;

TEST(Roster, AddChangeGroupsAndRemoveAContactThroughServerPushes) {
    const std::string contact = server().jid("nobody");
    Client testling("carol");
    std::set<std::string> added, changedGroups;
    bool removed = false;
    testling.session.roster().sigItemAdded.connect([&](const Roster::Item& item) { added.insert(item.getJID()); });
    testling.session.roster().sigItemChanged.connect([&](const Roster::Item& item) {
        if (item.getJID() == contact) changedGroups = std::set<std::string>(item.begin(), item.end());
    });
    testling.session.roster().sigItemRemoving.connect(
        [&](const Roster::Item& item) { removed = removed || item.getJID() == contact; });
    testling.login();
    ASSERT_TRUE(runUntil({&testling}, [&] { return testling.rosterReceived; }));
    ASSERT_FALSE(testling.session.roster().containsJID(contact));

    testling.session.roster() << Roster::Item(contact, "No Body");
    ASSERT_TRUE(runUntil({&testling}, [&] { return added.count(contact) == 1; }));
    EXPECT_EQ("No Body", testling.session.roster()[contact].getNickname());

    // The edits go into a copy and leave the roster alone until update() sends them. The second
    // group name holds an ampersand and angle brackets, so the comparison of whole sets below also
    // fails if escaping alters the name on its way out or back.
    Roster::Item item = testling.session.roster()[contact];
    item.clearGroups();
    item.addToGroup("Friends");
    item.addToGroup("Work & <Play>");
    testling.session.roster().update(item);
    const std::set<std::string> groups = {"Friends", "Work & <Play>"};
    ASSERT_TRUE(runUntil({&testling}, [&] { return changedGroups == groups; }));
    EXPECT_EQ(1u, testling.session.roster().getGroups().at("Friends").count(contact));

    testling.session.roster().deleteUser(contact);
    ASSERT_TRUE(runUntil({&testling}, [&] { return removed; }));
    EXPECT_FALSE(testling.session.roster().containsJID(contact));
    // The contact was the only member of the group, so the group goes with it.
    EXPECT_EQ(0u, testling.session.roster().getGroups().count("Friends"));
    testling.logout();
}

}  // namespace
}  // namespace interop
