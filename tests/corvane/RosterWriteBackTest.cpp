/*
 * Checks which groups of a roster item are sent when the item is written back, and how long a
 * group counts as made up. The parameterised test loads a roster answer in a logged-in session,
 * copies one item out, lets the row's function change the copy, passes it to Roster::update and
 * compares the request sent. The last test works on a session that is not connected: it hands
 * query elements straight to the roster and asks isMadeUpGroup after each load. Both rest on one
 * rule: a group stops being made up once the server lists it or the application adds it.
 */
#include <corvane/Roster.h>
#include <corvane/Session.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <orlix/ElementStream.h>

#include "support/SessionFixture.h"

using corvane::Roster;
using Lines = std::vector<std::string>;

namespace {

// An item loaded from the server's roster, changed by the application and
// written back: the groups the item made up on loading stay out of it.
struct WriteBackCase {
    // Becomes part of the test's name through the generator at the end of the table, so it must be
    // unique and hold just letters, digits or underscores.
    const char* name;
    std::string jid;
    std::string item;                           // the item in the roster answer
    std::function<void(Roster::Item&)> change;  // what the application does to it
    std::string written;                        // the item element of the change request
};

// The fixture is already a googletest test, so WithParamInterface adds the row alone;
// TestWithParam would bring in a second Test base.
class RosterWriteBack : public test::SessionFixture, public ::testing::WithParamInterface<WriteBackCase> {};

TEST_P(RosterWriteBack, SendsOnlyTheGroupsTheServerListedOrTheApplicationAdded) {
    const WriteBackCase& c = GetParam();
    logIn();
    // The ids are fixed: the roster answer is j2 and the change request below is j3, so a login
    // that draws more or fewer ids breaks these rows.
    serve("<iq type='result' id='j2'><query xmlns='jabber:iq:roster'>" + c.item + "</query></iq>");
    // Drops what was logged while loading, so that the comparison below sees the write-back alone.
    take();

    // This is a copy, so the marks on made-up groups have to travel with it; otherwise update
    // could not leave those groups out.
    Roster::Item item = testling.roster()[c.jid];
    c.change(item);
    testling.roster().update(item);
    // The request carries the jid, the name and the groups; the subscription and ask attributes of
    // the loaded item are not sent back.
    EXPECT_EQ(Lines({"out <iq id='j3' type='set'><query xmlns='jabber:iq:roster'>" + c.written + "</query></iq>"}),
              take());
}

// An untouched item is still written, which shows whether loading alone adds anything to the
// request.
void keep(Roster::Item&) {}
void rename(Roster::Item& item) { item.setNickname("Alice"); }

// Several rows differ just in who named the group: with ask='subscribe' and no group nothing is
// filed, while the same item with a listed Pending sends Pending. The Agent row also shows that an
// item loaded without a name is written with its jid as the name.
INSTANTIATE_TEST_SUITE_P(
    Items, RosterWriteBack,
    ::testing::Values(WriteBackCase{"RenamingAnUnfiledContact", "u@h", "<item jid='u@h' subscription='both'/>", rename,
                                    "<item jid='u@h' name='Alice'/>"},
                      WriteBackCase{"UnfiledListedByTheServer", "u@h",
                                    "<item jid='u@h' name='U' subscription='both'><group>Unfiled</group></item>", keep,
                                    "<item jid='u@h' name='U'><group>Unfiled</group></item>"},
                      WriteBackCase{"Agent", "gw/registered", "<item jid='gw/registered' subscription='both'/>", keep,
                                    "<item jid='gw/registered' name='gw/registered'/>"},
                      WriteBackCase{"AgentsListedByTheServer", "gw/registered",
                                    "<item jid='gw/registered' name='G'><group>Agents</group></item>", keep,
                                    "<item jid='gw/registered' name='G'><group>Agents</group></item>"},
                      WriteBackCase{"PendingWithoutGroups", "u@h", "<item jid='u@h' name='U' ask='subscribe'/>", keep,
                                    "<item jid='u@h' name='U'/>"},
                      WriteBackCase{"PendingBesideAGroup", "u@h",
                                    "<item jid='u@h' name='U' ask='subscribe'><group>Friends</group></item>", keep,
                                    "<item jid='u@h' name='U'><group>Friends</group></item>"},
                      WriteBackCase{"PendingListedByTheServer", "u@h",
                                    "<item jid='u@h' name='U' ask='subscribe'><group>Pending</group></item>", keep,
                                    "<item jid='u@h' name='U'><group>Pending</group></item>"},
                      WriteBackCase{"FiledByTheApplication", "u@h", "<item jid='u@h' name='U'/>",
                                    [](Roster::Item& item) { item.addToGroup("Work"); },
                                    "<item jid='u@h' name='U'><group>Work</group></item>"},
                      WriteBackCase{"MadeUpGroupAddedByTheApplication", "u@h", "<item jid='u@h' name='U'/>",
                                    [](Roster::Item& item) { item.addToGroup("Unfiled"); },
                                    "<item jid='u@h' name='U'><group>Unfiled</group></item>"},
                      WriteBackCase{"MadeUpGroupRemovedAndAddedAgain", "u@h",
                                    "<item jid='u@h' name='U' ask='subscribe'/>",
                                    [](Roster::Item& item) {
                                        // After the clearing, the Pending added next is the
                                        // application's own group and is sent, although the item
                                        // was loaded with a made-up group of that name.
                                        item.clearGroups();
                                        item.addToGroup("Pending");
                                    },
                                    "<item jid='u@h' name='U'><group>Pending</group></item>"}),
    [](const ::testing::TestParamInfo<WriteBackCase>& test) { return std::string(test.param.name); });

// A push that files an unfiled contact loads the item again: "Unfiled" is
// gone, and a later push that leaves it without groups makes it up again.
TEST(RosterItemMadeUpGroups, FollowEveryLoad) {
    corvane::Session session;
    Roster& roster = session.roster();
    const auto push = [&](const std::string& item) {
        const std::unique_ptr<orlix::Element> query(
            orlix::ElementStream::parseAtOnce(("<query xmlns='jabber:iq:roster'>" + item + "</query>").c_str()));
        // This overload loads a query element into the roster, while the one taking an Item, used
        // above, sends a change request.
        roster.update(*query);
    };
    push("<item jid='u@h'/>");
    EXPECT_TRUE(roster["u@h"].isMadeUpGroup("Unfiled"));
    push("<item jid='u@h'><group>Unfiled</group></item>");
    EXPECT_FALSE(roster["u@h"].isMadeUpGroup("Unfiled"));
    // The pending request supplies a group by itself, so the item is not filed under Unfiled as
    // well, even though the server lists no group.
    push("<item jid='u@h' ask='subscribe'/>");
    EXPECT_TRUE(roster["u@h"].isMadeUpGroup("Pending"));
    EXPECT_FALSE(roster["u@h"].isMadeUpGroup("Unfiled"));

    Roster::Item copy = roster["u@h"];
    EXPECT_TRUE(copy.isMadeUpGroup("Pending"));
    // Pending was the copy's one group, so removing it takes the mark away and leaves the item
    // empty.
    copy.delFromGroup("Pending");
    EXPECT_FALSE(copy.isMadeUpGroup("Pending"));
    EXPECT_TRUE(copy.empty());
    // An item built by the application has no made-up group, even when it has no group at all.
    EXPECT_FALSE(Roster::Item("u@h", "U").isMadeUpGroup("Unfiled"));
}

}  // namespace
