/*
 * Feeds parsed presence stanzas to a presence store and compares the order, lookups and exceptions
 * that come out. One fixture builds its own store beside a session and inserts into it directly.
 * The other pushes raw stream text into a session and looks at the store that session keeps, which
 * brings in the session's own filtering and clearing. In the direct tests receive() parses and
 * inserts, and stored() reads a contact's range back as lines. The order of the receive() calls
 * matters, because a presence's place depends on its priority and on when it got that priority.
 */
#include <corvane/PresenceDB.h>
#include <corvane/Session.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/XML.h"

using corvane::Presence;
using corvane::PresenceDB;

namespace {

typedef std::vector<std::string> Lines;

Presence presence(const char* xml) { return Presence(*test::parseXML(xml)); }

class PresenceDBTest : public testing::Test {
protected:
    PresenceDBTest() : testling(session) {}

    void receive(const char* xml) { testling.insert(presence(xml)); }

    // The contact's presences, best first, as from and status.
    Lines stored(const std::string& jid) const {
        // equal_range() throws for a contact with no stored presence, so this helper cannot return
        // an empty list for one. Tests that expect a contact to be gone ask contains() instead.
        Lines lines;
        PresenceDB::range all = testling.equal_range(jid);
        for (PresenceDB::const_iterator it = all.first; it != all.second; ++it)
            lines.push_back(it->getFrom() + (it->getStatus().empty() ? "" : " " + it->getStatus()));
        return lines;
    }

    // Declared before the store because members are built in declaration order and the store's
    // constructor takes the session.
    corvane::Session session;
    PresenceDB testling;
};

TEST_F(PresenceDBTest, StartsEmpty) {
    // For an unknown contact the two yes-or-no questions answer false, while the lookups that
    // would have to return a presence throw.
    EXPECT_FALSE(testling.contains("u@h"));
    EXPECT_FALSE(testling.available("u@h"));
    EXPECT_THROW(testling.find("u@h"), PresenceDB::XCP_InvalidJID);
    EXPECT_THROW(testling.findExact("u@h"), PresenceDB::XCP_InvalidJID);
    EXPECT_THROW(testling.findExact("u@h/a"), PresenceDB::XCP_InvalidJID);
    EXPECT_THROW(testling.equal_range("u@h"), PresenceDB::XCP_InvalidJID);
}

TEST_F(PresenceDBTest, OrdersResourcesByDescendingPriority) {
    receive("<presence from='u@h/a'><priority>1</priority></presence>");
    receive("<presence from='u@h/b'><priority>5</priority></presence>");

    EXPECT_EQ((Lines{"u@h/b", "u@h/a"}), stored("u@h"));
    // find() goes by the bare part and returns the best presence, so the resource x, which was
    // never stored, does not matter on the next line. findExact() does look at the resource:
    // without one it gives the best presence, and with one it needs an exact match. The bare part
    // ignores case in both, so U@H/a is found but u@h/A is not.
    EXPECT_EQ("u@h/b", testling.find("u@h")->getFrom());
    EXPECT_EQ("u@h/b", testling.find("U@H/x")->getFrom());
    EXPECT_EQ("u@h/b", testling.findExact("u@h").getFrom());
    EXPECT_EQ("u@h/a", testling.findExact("u@h/a").getFrom());
    EXPECT_EQ("u@h/a", testling.findExact("U@H/a").getFrom());
    EXPECT_THROW(testling.findExact("u@h/c"), PresenceDB::XCP_InvalidJID);
    EXPECT_THROW(testling.findExact("u@h/A"), PresenceDB::XCP_InvalidJID);
}

TEST_F(PresenceDBTest, NewPriorityMovesInFrontOfItsEquals) {
    receive("<presence from='u@h/a'><priority>1</priority></presence>");
    receive("<presence from='u@h/b'><priority>5</priority></presence>");

    // The priority changes from 1 to 5, so the resource is filed anew and lands in front of b,
    // which already had 5.
    receive("<presence from='u@h/a'><priority>5</priority></presence>");
    EXPECT_EQ((Lines{"u@h/a", "u@h/b"}), stored("u@h"));

    // b had priority 5 before, so its presence is replaced where it stands: the status is new but
    // a stays first.
    receive("<presence from='u@h/b'><priority>5</priority><status>new</status></presence>");
    EXPECT_EQ((Lines{"u@h/a", "u@h/b new"}), stored("u@h"));
}

TEST_F(PresenceDBTest, EqualPrioritiesKeepTheLastStoredOrMovedFirst) {
    struct Step {
        const char* presence;
        Lines expected;
    };
    // The rows build on each other. One store goes through the whole table, so a row's expected
    // list holds only after the rows above it, and inserting or reordering rows changes the later
    // results.
    const Step steps[] = {
        {"<presence from='u@h/a'/>", {"u@h/a"}},
        {"<presence from='u@h/b'/>", {"u@h/b", "u@h/a"}},
        {"<presence from='u@h/c'/>", {"u@h/c", "u@h/b", "u@h/a"}},
        // The same priority again: the resource keeps its place among its equals.
        {"<presence from='u@h/b'><status>again</status></presence>", {"u@h/c", "u@h/b again", "u@h/a"}},
        // Away and back: a new priority each time, so it moves in front of its equals.
        {"<presence from='u@h/a'><priority>1</priority></presence>", {"u@h/a", "u@h/c", "u@h/b again"}},
        {"<presence from='u@h/a'><priority>0</priority></presence>", {"u@h/a", "u@h/c", "u@h/b again"}},
        {"<presence from='u@h/b'><priority>-1</priority></presence>", {"u@h/a", "u@h/c", "u@h/b"}},
        {"<presence from='u@h/b'><priority>0</priority></presence>", {"u@h/b", "u@h/a", "u@h/c"}},
        // The first of a priority leaves; the next one of that priority is stored in front.
        {"<presence from='u@h/b' type='unavailable'/>", {"u@h/a", "u@h/c"}},
        {"<presence from='u@h/d'/>", {"u@h/d", "u@h/a", "u@h/c"}},
        // The last of a priority leaves between two others.
        {"<presence from='u@h/e'><priority>2</priority></presence>", {"u@h/e", "u@h/d", "u@h/a", "u@h/c"}},
        {"<presence from='u@h/f'><priority>-2</priority></presence>", {"u@h/e", "u@h/d", "u@h/a", "u@h/c", "u@h/f"}},
        {"<presence from='u@h/c' type='error'/>", {"u@h/e", "u@h/d", "u@h/a", "u@h/f"}},
        {"<presence from='u@h/g'><priority>-1</priority></presence>", {"u@h/e", "u@h/d", "u@h/a", "u@h/g", "u@h/f"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.presence);
        receive(step.presence);
        EXPECT_EQ(step.expected, stored("u@h"));
        // The best line may carry a status, as in "u@h/b again". Addresses in this table are five
        // characters long, so cutting there leaves just the address that find() should return.
        EXPECT_EQ(step.expected.front().substr(0, 5), testling.find("u@h")->getFrom());
    }
}

// Many resources of one contact, with few priorities among them, go through
// every kind of change in a fixed pseudo-random order; after each one the
// store must hold the order that walking a list from the front gives.
TEST_F(PresenceDBTest, ManyResourcesKeepTheOrderOfAWalkedList) {
    struct Entry {
        std::string resource;
        std::string line;  // from and status, as stored() and the store show them
        int priority;
    };
    std::vector<Entry> model;  // best first, kept the simple way
    // Returns an iterator into the model, or end() for a resource that is not stored. It stays
    // usable until the model is next changed.
    auto modelFind = [&model](const std::string& resource) {
        return std::find_if(model.begin(), model.end(), [&](const Entry& e) { return e.resource == resource; });
    };

    // A fixed start makes each run take the same 3000 steps, so a failing step number can be
    // reproduced. The multiplication relies on unsigned arithmetic wrapping around.
    std::uint32_t state = 20240917;
    auto next = [&state](std::uint32_t bound) {
        // The low bits of such a generator repeat after short periods, so the result is taken from
        // the bits above the lowest eight.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    for (int step = 0; step < 3000; ++step) {
        const std::string resource = "r" + std::to_string(next(40));
        // Kinds 0 to 5 store a presence, 6 and 7 send an unavailable one, and 8 and 9 call
        // remove(). With 40 resources the same names keep coming back, which exercises replacing
        // and moving as well as adding.
        const std::uint32_t kind = next(10);
        SCOPED_TRACE("step " + std::to_string(step) + ": " + resource + " kind " + std::to_string(kind));
        auto same = modelFind(resource);
        if (kind < 6) {
            // Another letter case of the bare part names the same resource.
            const std::string from = (kind == 0 ? "U@H/" : "u@h/") + resource;
            // The step number makes each status unique, so a stale presence left in the store
            // shows up as a different line.
            const std::string status = "s" + std::to_string(step);
            // The cast comes before the subtraction because 0 minus 1 in unsigned arithmetic would
            // wrap. The priorities are -1, 0, 1 and 2, few enough that ties are common.
            const int priority = static_cast<int>(next(4)) - 1;
            receive(("<presence from='" + from + "'><status>" + status + "</status><priority>" +
                     std::to_string(priority) + "</priority></presence>")
                        .c_str());
            Entry entry{resource, from + " " + status, priority};
            // An unchanged priority overwrites the entry in place, as the store is expected to do.
            if (same != model.end() && same->priority == priority) {
                *same = entry;
            } else {
                // The erase has to come before the search for the new place, since it invalidates
                // iterators into the vector. The entry then goes before the first one whose
                // priority is not higher: with priorities 2, 1, 1, 0 a new 1 lands at index 1,
                // ahead of its equals.
                if (same != model.end()) model.erase(same);
                model.insert(
                    std::find_if(model.begin(), model.end(), [&](const Entry& e) { return e.priority <= priority; }),
                    entry);
            }
        } else {
            if (kind < 8)
                receive(("<presence from='u@h/" + resource + "' type='unavailable'/>").c_str());
            else
                testling.remove("u@h/" + resource);
            // The model has not been touched since the lookup, so the iterator is still good. For
            // a resource that was not stored nothing is erased, and the store must ignore the call
            // as well.
            if (same != model.end()) model.erase(same);
        }

        // These are assertions that end the test, because after one wrong order the later steps
        // would fail as a consequence.
        ASSERT_EQ(!model.empty(), testling.contains("u@h"));
        // stored() would throw for a contact that has no presences left.
        if (model.empty()) continue;
        Lines expected;
        for (const Entry& e : model) expected.push_back(e.line);
        ASSERT_EQ(expected, stored("u@h"));
    }
}

TEST_F(PresenceDBTest, PriorityZeroAndNegativeGoBehindPositive) {
    receive("<presence from='u@h/one'><priority>1</priority></presence>");
    // A missing priority and one that is not a number both count as 0. That makes zero1 and zero2
    // equals, and the later one goes in front.
    receive("<presence from='u@h/zero1'/>");
    receive("<presence from='u@h/neg'><priority>-3</priority></presence>");
    receive("<presence from='u@h/zero2'><priority>junk</priority></presence>");

    EXPECT_EQ((Lines{"u@h/one", "u@h/zero2", "u@h/zero1", "u@h/neg"}), stored("u@h"));
}

TEST_F(PresenceDBTest, UnavailableForgetsTheResourceAndTheLastOneTheContact) {
    receive("<presence from='u@h/a'/>");
    receive("<presence from='u@h/b'/>");

    receive("<presence from='u@h/a' type='unavailable'/>");
    EXPECT_EQ((Lines{"u@h/b"}), stored("u@h"));

    // An error presence removes the resource just as an unavailable one does, and the contact is
    // matched without regard to case. With b gone the contact itself must vanish, not stay behind
    // with an empty range.
    receive("<presence from='U@H/b' type='error'/>");
    EXPECT_FALSE(testling.contains("u@h"));
    EXPECT_THROW(testling.find("u@h"), PresenceDB::XCP_InvalidJID);
}

TEST_F(PresenceDBTest, UnavailableFromAStrangerLeavesNoEntry) {
    // There is nothing to remove here, and looking for it must not create an empty entry for the
    // contact.
    receive("<presence from='v@h/a' type='unavailable'/>");

    EXPECT_FALSE(testling.contains("v@h"));
    EXPECT_THROW(testling.equal_range("v@h"), PresenceDB::XCP_InvalidJID);
}

TEST_F(PresenceDBTest, UnavailableOfAnotherResourceKeepsTheStoredOnes) {
    receive("<presence from='u@h/a'/>");

    receive("<presence from='u@h/b' type='unavailable'/>");

    EXPECT_EQ((Lines{"u@h/a"}), stored("u@h"));
}

TEST_F(PresenceDBTest, AvailableOnlyWhenTheBestPresenceIsAvailable) {
    receive("<presence from='u@h/a'><show>away</show></presence>");
    EXPECT_TRUE(testling.available("u@h"));
    EXPECT_TRUE(testling.available("U@h/elsewhere"));

    // With priority 2 the invisible presence becomes the best one. The contact is still stored,
    // but available() judges by the best presence and ignores the available one behind it.
    receive("<presence from='u@h/b' type='invisible'><priority>2</priority></presence>");
    EXPECT_TRUE(testling.contains("u@h"));
    EXPECT_FALSE(testling.available("u@h"));

    // insert() does store a presence of type subscribed, so the contact is known without being
    // available.
    receive("<presence from='v@h/a' type='subscribed'/>");
    EXPECT_TRUE(testling.contains("v@h"));
    EXPECT_FALSE(testling.available("v@h"));
}

TEST_F(PresenceDBTest, KeysIgnoreCaseAndKeepTheFirstSpelling) {
    // Both spellings lead to one contact, yet each presence keeps the sender address it arrived
    // with.
    receive("<presence from='Joe@Host/a'/>");
    receive("<presence from='joe@host/b'><priority>1</priority></presence>");

    EXPECT_EQ((Lines{"joe@host/b", "Joe@Host/a"}), stored("JOE@HOST"));
    EXPECT_TRUE(testling.contains("joe@host/zzz"));
}

TEST_F(PresenceDBTest, ResourcesCompareExactly) {
    receive("<presence from='u@h/Home'/>");
    receive("<presence from='u@h/home'/>");

    EXPECT_EQ((Lines{"u@h/home", "u@h/Home"}), stored("u@h"));
}

TEST_F(PresenceDBTest, RemoveForgetsExactlyTheNamedResource) {
    receive("<presence from='u@h/a'/>");

    // An address without a resource does not stand for the whole contact. It names the presence
    // that was sent without a resource, and none is stored yet.
    testling.remove("u@h");
    EXPECT_EQ((Lines{"u@h/a"}), stored("u@h"));

    receive("<presence from='u@h'/>");
    testling.remove("u@h");
    EXPECT_EQ((Lines{"u@h/a"}), stored("u@h"));

    testling.remove("U@H/a");
    EXPECT_FALSE(testling.contains("u@h"));

    // Removing an unknown contact or the empty address does nothing and does not throw.
    testling.remove("nobody@h/x");
    testling.remove("");
    EXPECT_FALSE(testling.contains("nobody@h"));
}

TEST_F(PresenceDBTest, EmptyAddressIsAKeyLikeAnyOther) {
    receive("<presence from=''/>");

    EXPECT_TRUE(testling.contains(""));
    EXPECT_EQ("", testling.findExact("").getFrom());
    testling.remove("");
    EXPECT_FALSE(testling.contains(""));
}

TEST_F(PresenceDBTest, ClearForgetsEverything) {
    receive("<presence from='u@h/a'/>");
    receive("<presence from='v@h/a'/>");

    testling.clear();

    EXPECT_FALSE(testling.contains("u@h"));
    EXPECT_FALSE(testling.contains("v@h"));
}

TEST_F(PresenceDBTest, LookupsThrowAnEmptyMessage) {
    try {
        testling.find("u@h");
        FAIL() << "no exception";
    } catch (const PresenceDB::XCP_InvalidJID& e) {
        EXPECT_EQ("", e.getMessage());
    }
}

TEST_F(PresenceDBTest, FoundPresenceIsACopy) {
    corvane::Presence original = presence("<presence from='u@h/a'><status>one</status></presence>");
    testling.insert(original);
    // Changing the caller's object after insert() must not reach the stored presence.
    original.setFrom("v@h/a");

    EXPECT_EQ("u@h/a", testling.find("u@h")->getFrom());
    EXPECT_EQ("one", testling.find("u@h")->getStatus());
}

// The session keeps its own store in step with what the server sends.
class SessionPresenceStore : public testing::Test {
protected:
    SessionPresenceStore() {
        session.connect("host", corvane::Session::Password, "me", "res", "pw", false, false);
        serverSays("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='s1'>");
    }

    // This also runs after a test in which the stream has already ended, so disconnect() has to
    // cope with that.
    ~SessionPresenceStore() override { session.disconnect(); }

    void serverSays(const std::string& xml) { session.push(xml.data(), static_cast<long>(xml.size())); }

    corvane::Session session;
    // A reference to the session's store, bound once. It is still used after a reconnect, so the
    // session must keep the same store object across connections.
    PresenceDB& testling = session.presenceDB();
};

TEST_F(SessionPresenceStore, StoresPresencesButNotSubscriptionRequests) {
    // Stanzas that insert() itself would accept are kept out by the session: the three
    // subscription types here and the presence without a sender. The first stanza is ordinary and
    // shows that the input was processed.
    serverSays(
        "<presence from='u@h/a'/><presence from='v@h' type='subscribe'/>"
        "<presence from='w@h' type='unsubscribe'/><presence from='x@h' type='unsubscribed'/>"
        "<presence/>");

    EXPECT_TRUE(testling.available("u@h"));
    EXPECT_FALSE(testling.contains("v@h"));
    EXPECT_FALSE(testling.contains("w@h"));
    EXPECT_FALSE(testling.contains("x@h"));
    EXPECT_FALSE(testling.contains(""));
}

TEST_F(SessionPresenceStore, StreamEndEmptiesTheStoreAndDisconnectDoesNot) {
    serverSays("<presence from='u@h/a'/>");
    // Dropping the connection locally leaves the presences readable. The closing stream tag pushed
    // further down empties the store, including v@h, which arrived in the same push just before
    // it.
    session.disconnect();
    EXPECT_TRUE(testling.contains("u@h"));

    session.connect("host", corvane::Session::Password, "me", "res", "pw", false, false);
    serverSays(
        "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='s2'>"
        "<presence from='v@h/a'/></stream:stream>");

    EXPECT_FALSE(testling.contains("u@h"));
    EXPECT_FALSE(testling.contains("v@h"));
}

}  // namespace
