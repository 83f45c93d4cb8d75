/*
 * Checks how PresenceDB keeps its counted memory within a budget: which presences it gives up when
 * one arrives or the budget falls, and whether the count follows what is held. PresenceBudget logs
 * in and loads a roster first, because presences of contacts outlast those of strangers. Tests
 * feed stanzas in with serve(), read what was reported with take(), and ask the store what
 * survived. Budgets are derived from getMemoryUsed() after storing some presences, so the cases do
 * not depend on the cost of a single one.
 */
#include <corvane/PresenceDB.h>
#include <corvane/Session.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/AllocatedBytes.h"
#include "support/SessionFixture.h"
#include "support/XML.h"

using corvane::PresenceDB;
using Lines = std::vector<std::string>;

namespace {

// A logged-in session whose roster holds ann@host and bob@host; eve, mal and
// zed of the same host are strangers.
class PresenceBudget : public test::SessionFixture {
protected:
    PresenceBudget() {
        logIn();
        // The roster has to be in place before any presence arrives, as it decides who counts as a
        // contact. The take() after it discards what was logged so far, so each test sees only its
        // own lines.
        serve(
            "<iq id='j2' type='result'><query xmlns='jabber:iq:roster'><item jid='ann@host'/><item jid='bob@host'/>"
            "</query></iq>");
        take();
    }

    PresenceDB& store() { return testling.presenceDB(); }

    // A presence whose status is long (250 bytes) or short.
    static std::string presence(const std::string& from, bool longStatus = false) {
        return "<presence from='" + from + "'><status>" + (longStatus ? std::string(250, 's') : "s") +
               "</status></presence>";
    }
    // The length of the status, 1 or 250, tells an old presence from its replacement under the
    // same address. An address that is not stored makes findExact() throw, which counts as not
    // held.
    bool holds(const std::string& jid, bool longStatus = false) {
        try {
            return store().findExact(jid).getStatus().size() == (longStatus ? 250u : 1u);
        } catch (const PresenceDB::XCP_InvalidJID&) {
            return false;
        }
    }
};

// The store at its budget (exactly what the held presences cost): which
// presence arrives, what is kept and what is forgotten for it.
struct BudgetCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::vector<const char*> held;  // stored in this order, with short statuses
    const char* arriving;
    bool longStatus;
    bool kept;
    std::vector<const char*> forgotten;
};

class PresenceAtBudget : public PresenceBudget, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(PresenceAtBudget, StrangersGoFirstAndOtherwiseTheNewOneIsNotKept) {
    const BudgetCase& c = GetParam();
    for (const char* from : c.held) serve(presence(from));
    store().setBudget(store().getMemoryUsed());
    take();

    serve(presence(c.arriving, c.longStatus));
    EXPECT_LE(store().getMemoryUsed(), store().getBudget());
    // Kept or not, the presence reaches the application.
    const Lines logged = take();
    ASSERT_FALSE(logged.empty());
    // rfind() with position 0 can match only at the very start, so this asks whether the line
    // begins with the text.
    EXPECT_EQ(0u, logged.back().rfind("presence <presence from='" + std::string(c.arriving) + "'>", 0))
        << logged.back();

    EXPECT_EQ(c.kept, holds(c.arriving, c.longStatus));
    for (const char* from : c.held) {
        // A replacement kept stands where the old one stood.
        if (c.kept && std::string(from) == c.arriving) continue;
        const bool forgotten =
            std::find(c.forgotten.begin(), c.forgotten.end(), std::string(from)) != c.forgotten.end();
        EXPECT_EQ(!forgotten, holds(from)) << from;
    }
}

// Strangers give way oldest first and only as far as needed: with eve stored before mal, only eve
// goes. A new resource such as bob@host/b is an entry of its own, not a replacement of bob@host/a,
// so among contacts alone it finds no room. When a replacement grows from 1 to 250 bytes of status
// and no stranger can give way, the old presence goes too, since it no longer holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresenceAtBudget,
    ::testing::Values(
        BudgetCase{"StrangerMakesRoomForAStranger",
                   {"ann@host/r", "eve@host/r", "mal@host/r"},
                   "zed@host/r",
                   false,
                   true,
                   {"eve@host/r"}},
        BudgetCase{"StrangerMakesRoomForAContact",
                   {"eve@host/r", "mal@host/r", "ann@host/r"},
                   "bob@host/r",
                   false,
                   true,
                   {"eve@host/r"}},
        BudgetCase{"ContactsStayForAContactsNewResource", {"ann@host/r", "bob@host/a"}, "bob@host/b", false, false, {}},
        BudgetCase{
            "ContactsStayForANewContact", {"ann@host/r", "eve@host/r"}, "bob@host/r", false, true, {"eve@host/r"}},
        BudgetCase{"ContactsStayForAStranger", {"ann@host/r", "bob@host/r"}, "eve@host/r", false, false, {}},
        BudgetCase{"ReplacementThatFits", {"ann@host/r", "bob@host/r"}, "ann@host/r", false, true, {}},
        BudgetCase{"StrangersReplacementThatFits", {"ann@host/r", "eve@host/r"}, "eve@host/r", false, true, {}},
        BudgetCase{
            "LargerReplacementMakesRoom", {"eve@host/r", "ann@host/r"}, "ann@host/r", true, true, {"eve@host/r"}},
        BudgetCase{"TooLargeReplacementForgetsTheOldOne",
                   {"ann@host/r", "bob@host/r"},
                   "ann@host/r",
                   true,
                   false,
                   {"ann@host/r"}}),
    [](const ::testing::TestParamInfo<BudgetCase>& test) { return std::string(test.param.name); });

TEST_F(PresenceBudget, ContactNotKeptIsOfflineForTheRoster) {
    serve(presence("ann@host/r"));
    store().setBudget(store().getMemoryUsed());
    take();
    serve(presence("bob@host/r"));
    const Lines logged = take();
    // Bob announced himself as available, but the roster line follows the store, which did not
    // keep the presence.
    EXPECT_EQ("item-presence bob@host offline previous=5", logged.front());
    EXPECT_FALSE(store().available("bob@host"));
}

TEST_F(PresenceBudget, LowerBudgetForgetsStrangersFirstThenTheOldest) {
    for (const char* from : {"ann@host/r", "eve@host/r", "bob@host/r", "mal@host/r"}) serve(presence(from));
    const std::size_t four = store().getMemoryUsed();
    // The four presences have addresses and statuses of equal length. Half of their cost leaves
    // room for two, so both strangers go, although eve came before bob. A quarter leaves room for
    // one, and ann, stored before bob, is the one to go.
    store().setBudget(four / 2);
    EXPECT_TRUE(holds("ann@host/r") && holds("bob@host/r"));
    EXPECT_FALSE(holds("eve@host/r") || holds("mal@host/r"));
    store().setBudget(four / 4);
    EXPECT_FALSE(holds("ann@host/r"));
    EXPECT_TRUE(holds("bob@host/r"));
    store().setBudget(0);
    EXPECT_EQ(0u, store().getMemoryUsed());
    EXPECT_FALSE(store().contains("bob@host"));
}

TEST_F(PresenceBudget, StrangerWhoJoinedTheRosterIsKeptAsAContact) {
    serve(presence("eve@host/r"));
    serve(presence("mal@host/r"));
    store().setBudget(store().getMemoryUsed());
    // Eve joins the roster after her presence was stored. The next arrival must treat her as a
    // contact, so mal goes although eve's presence is older.
    serve("<iq id='p' type='set'><query xmlns='jabber:iq:roster'><item jid='eve@host'/></query></iq>");
    serve(presence("zed@host/r"));
    EXPECT_TRUE(holds("eve@host/r"));
    EXPECT_FALSE(holds("mal@host/r"));
    EXPECT_TRUE(holds("zed@host/r"));
}

TEST_F(PresenceBudget, MemoryUsedFollowsWhatIsHeld) {
    EXPECT_EQ(PresenceDB::defaultBudget, store().getBudget());
    EXPECT_EQ(std::size_t{256} * 1024 * 1024, PresenceDB::defaultBudget);
    EXPECT_EQ(0u, store().getMemoryUsed());
    serve(presence("ann@host/r"));
    const std::size_t one = store().getMemoryUsed();
    EXPECT_GT(one, 0u);
    serve(presence("ann@host/r", true));
    EXPECT_GT(store().getMemoryUsed(), one);
    serve(presence("ann@host/s") + presence("eve@host/r"));
    // Once every presence is withdrawn the count must be 0 again; anything left over would eat
    // into the budget for the rest of the session.
    serve(
        "<presence from='ann@host/s' type='unavailable'/><presence from='eve@host/r' type='unavailable'/>"
        "<presence from='ann@host/r' type='unavailable'/>");
    EXPECT_EQ(0u, store().getMemoryUsed());
    serve(presence("ann@host/r"));
    // The same presence must cost the same as at first, whatever was replaced and removed in
    // between.
    EXPECT_EQ(one, store().getMemoryUsed());
    // The end of the stream empties the store, so its count drops to 0 as well.
    serve("</stream:stream>");
    EXPECT_EQ(0u, store().getMemoryUsed());
}

// What the store counts is what it holds from the heap, within a fifth.
TEST(PresenceDBMemory, CountedBytesMatchTheHeap) {
    corvane::Session session;
    std::vector<corvane::Presence> presences;
    for (int i = 0; i < 2000; ++i) {
        const std::string text = "<presence from='contact" + std::to_string(i) +
                                 "@example.org/resource'><show>away</show><status>on the phone, back soon</status>"
                                 "<priority>5</priority><c xmlns='http://jabber.org/protocol/caps' hash='sha-1' "
                                 "node='https://example.org/client' ver='q07IKJEyjvHSyhy//CH0CxmKi8w='/></presence>";
        // All presences are parsed before the first heap reading, so that their own memory stays
        // out of the difference.
        presences.emplace_back(*test::parseXML(text.c_str()));
    }
    PresenceDB& store = session.presenceDB();
    const std::size_t before = test::allocatedBytes();
    // The default budget of 256 MiB leaves about 134 kB for each of the 2000 presences, so nothing
    // is forgotten while the two figures are compared.
    for (const corvane::Presence& presence : presences) store.insert(presence);
    const double heap = static_cast<double>(test::allocatedBytes() - before);
    const double counted = static_cast<double>(store.getMemoryUsed());
    EXPECT_GT(counted, heap * 0.8);
    EXPECT_LT(counted, heap * 1.2);
}

}  // namespace
