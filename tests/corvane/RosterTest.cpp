/*
 * Drives a roster through a session by pushing server XML in and watching what comes out. Two
 * recordings are compared with expected lines: the texts the session transmits, and the roster and
 * presence signals in firing order. The tests show the division of labour: update(), deleteUser()
 * and fetch() send requests and leave the local items alone, and the items change when the
 * server's roster queries arrive. The fixture opens a stream first and then empties its recording,
 * so each test starts with no items, no events and no request ids used.
 */
#include <corvane/Roster.h>
#include <corvane/Session.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/XML.h"

using corvane::Presence;
using corvane::Roster;
using corvane::Session;

namespace {

// The stream element is left open, so whatever is pushed afterwards arrives as its children until
// a test sends the closing tag.
const char* const streamHeader =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='host'>";

// The switch has no default label, which lets compilers that check enumerations report a missing
// value. A value outside the enumeration falls out of the switch and is shown as its number.
std::string typeName(Presence::Type type) {
    switch (type) {
        case Presence::Subscribe:
            return "subscribe";
        case Presence::Unsubscribe:
            return "unsubscribe";
        case Presence::Subscribed:
            return "subscribed";
        case Presence::Unsubscribed:
            return "unsubscribed";
        case Presence::Available:
            return "available";
        case Presence::Unavailable:
            return "unavailable";
        case Presence::Error:
            return "error";
        case Presence::Invisible:
            return "invisible";
    }
    return std::to_string(static_cast<int>(type));
}

// One line per item: address, nickname, subscription, flags and groups.
std::string describe(const Roster::Item& item) {
    // A full line looks like "u@h 'Al' both pending online [Friends,Work]". The flags appear only
    // when set, so a wrong flag changes the text.
    std::string text = item.getJID() + " '" + item.getNickname() + "' " + Roster::translateS10N(item.getSubsType());
    if (item.isPending()) text += " pending";
    if (item.isAvailable()) text += " online";
    text += " [";
    for (Roster::Item::const_iterator group = item.begin(); group != item.end(); ++group)
        text += (group == item.begin() ? "" : ",") + *group;
    return text + "]";
}

// Every roster signal, and the session's presence signal for their order
// against it, as one line each in firing order.
struct RosterRecorder {
    // The handlers keep a pointer to this recorder, so it has to stay alive and in place for as
    // long as the session can fire signals.
    void attach(Session& session) {
        Roster& roster = session.roster();
        roster.sigRefresh.connect([this] { events.push_back("refresh"); });
        roster.sigItemRemoving.connect([this](const Roster::Item& item) { record("removing", item); });
        roster.sigItemChanging.connect([this](const Roster::Item& item) { record("changing", item); });
        roster.sigItemChanged.connect([this](const Roster::Item& item) { record("changed", item); });
        roster.sigItemAdded.connect([this](const Roster::Item& item) { record("added", item); });
        // This signal carries an address and not an item, together with the new online state and
        // the presence type that applied before.
        roster.sigItemPresence.connect([this](const std::string& jid, bool available, Presence::Type previous) {
            events.push_back("presence " + jid + (available ? " online" : " offline") + " was " + typeName(previous));
        });
        // Recorded into the same list as the roster's signals, which makes their relative order
        // part of what the tests compare.
        session.sigPresence.connect([this](const Presence& presence, Presence::Type previous) {
            events.push_back("session presence " + presence.getFrom() + " was " + typeName(previous));
        });
    }

    void record(const char* what, const Roster::Item& item) {
        events.push_back(std::string(what) + " " + describe(item));
    }

    std::vector<std::string> take() {
        std::vector<std::string> taken;
        // Swapping empties the record, so the next check sees just what happened after this one.
        // Calls that ignore the result use it to discard the events of the setup.
        taken.swap(events);
        return taken;
    }

    std::vector<std::string> events;
};

// A session whose stream is open (not logged in, which the roster does not
// need), with every emitted text recorded.
class RosterTest : public testing::Test {
protected:
    RosterTest() : testling(session.roster()) {
        // Connected before connect(), so the texts that open the stream are recorded too and then
        // thrown away below. No request id has been used by then, which is why the expected
        // requests start at j0.
        session.sigTransmitXML.connect([this](const char* text) { sent.push_back(text); });
        session.connect("host", Session::Password, "me", "res", "pw", false, false);
        serverSays(streamHeader);
        sent.clear();
        // Attached last, so nothing from opening the stream is in the event list.
        recorder.attach(session);
    }

    // Disconnecting here, before the members are destroyed, means that signals fired by it still
    // find the recorder and the text list alive. Both are declared after the session and would be
    // gone by the time its own destructor runs.
    ~RosterTest() override { session.disconnect(); }

    void serverSays(const std::string& xml) { session.push(xml.data(), static_cast<long>(xml.size())); }

    void rosterPush(const std::string& items) {
        // The query carries no sender, which the roster accepts as coming from the server.
        serverSays("<iq type='set' id='push'><query xmlns='jabber:iq:roster'>" + items + "</query></iq>");
    }

    std::vector<std::string> takeSent() {
        std::vector<std::string> taken;
        taken.swap(sent);
        return taken;
    }

    // One line per group with the addresses filed in it, such as "Golf: u@h v@h". A group that has
    // lost its last address must not show up as a line at all.
    std::vector<std::string> groupMap() const {
        std::vector<std::string> lines;
        for (const auto& group : testling.getGroups()) {
            std::string line = group.first + ":";
            for (const std::string& jid : group.second) line += " " + jid;
            lines.push_back(line);
        }
        return lines;
    }

    std::vector<std::string> itemList() const {
        std::vector<std::string> lines;
        for (const Roster::Item& item : testling) lines.push_back(describe(item));
        return lines;
    }

    Session session;
    // Refers to the roster inside the session, so the session has to be declared before it.
    Roster& testling;
    std::vector<std::string> sent;
    RosterRecorder recorder;
};

typedef std::vector<std::string> Lines;

TEST_F(RosterTest, StartsEmptyAndSendsNothingOfItsOwn) {
    EXPECT_EQ(0, testling.size());
    EXPECT_EQ(testling.begin(), testling.end());
    EXPECT_TRUE(testling.getGroups().empty());
    EXPECT_EQ(&session, &testling.getSession());
    EXPECT_TRUE(takeSent().empty());
}

TEST_F(RosterTest, FetchAsksForTheWholeRosterWithAnId) {
    testling.fetch();

    EXPECT_EQ(Lines{"<iq id='j0' type='get'><query xmlns='jabber:iq:roster'/></iq>"}, takeSent());
}

TEST_F(RosterTest, RequestsTakeSuccessiveIds) {
    testling.fetch();
    testling.update(Roster::Item("u@h", ""));
    // Uses up j2. The ids come from a counter that belongs to the session, so other callers leave
    // gaps in the roster's numbering and the next request is j3.
    session.getNextID();
    testling.fetch();

    EXPECT_EQ((Lines{"<iq id='j0' type='get'><query xmlns='jabber:iq:roster'/></iq>",
                     "<iq id='j1' type='set'><query xmlns='jabber:iq:roster'><item jid='u@h'/></query></iq>",
                     "<iq id='j3' type='get'><query xmlns='jabber:iq:roster'/></iq>"}),
              takeSent());
}

TEST_F(RosterTest, ChangeRequestWritesNicknameAndGroupsInOrder) {
    Roster::Item item("u@h", "Al");
    // Added in the opposite order to the one expected, to show that the request writes the groups
    // sorted.
    item.addToGroup("Work");
    item.addToGroup("Friends");

    testling << item;

    EXPECT_EQ(Lines{"<iq id='j0' type='set'><query xmlns='jabber:iq:roster'><item jid='u@h' name='Al'>"
                    "<group>Friends</group><group>Work</group></item></query></iq>"},
              takeSent());
}

TEST_F(RosterTest, ChangeRequestEscapesWhatTheUserTyped) {
    // The quote in the address would end the attribute and start a new one if it were written as
    // it is. The nickname and the group name try the same with a double quote and with tags.
    Roster::Item item("u@h' x='1", "A\"l & <Bo>");
    item.addToGroup("</group><x/>");

    testling.update(item);

    EXPECT_EQ(Lines{"<iq id='j0' type='set'><query xmlns='jabber:iq:roster'>"
                    "<item jid='u@h&apos; x=&apos;1' name='A&quot;l &amp; &lt;Bo&gt;'>"
                    "<group>&lt;/group&gt;&lt;x/&gt;</group></item></query></iq>"},
              takeSent());
}

TEST_F(RosterTest, ChangeRequestLeavesOutTheGroupsLoadingMadeUp) {
    // Loading this item files it under Pending, a name made up locally. Sending that back would
    // create a real group on the server, so the request has to leave it out. The subscription and
    // ask attributes are not repeated either.
    rosterPush("<item jid='u@h' name='Al' subscription='both' ask='subscribe'/>");
    recorder.take();

    testling.update(testling["u@h"]);

    EXPECT_EQ(Lines{"<iq id='j0' type='set'><query xmlns='jabber:iq:roster'><item jid='u@h' name='Al'/></query></iq>"},
              takeSent());
}

TEST_F(RosterTest, RequestsLeaveTheLocalCopyAlone) {
    rosterPush("<item jid='u@h'/>");
    recorder.take();

    // Both calls are mere requests. The local items change when the server confirms with a roster
    // query, and none arrives in this test.
    testling.update(Roster::Item("v@h", "V"));
    testling.deleteUser("u@h");

    EXPECT_EQ(1, testling.size());
    EXPECT_TRUE(testling.containsJID("u@h"));
    EXPECT_FALSE(testling.containsJID("v@h"));
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(RosterTest, DeletingAUserRemovesTheItemAndTheSubscription) {
    int packets = 0;
    // Counts separately what is announced as a packet. Two texts go out below, but one of them
    // passes through this signal.
    session.sigTransmitPacket.connect([&packets](const corvane::Packet&) { ++packets; });

    // The address is sent as the caller spelled it, with resource and capitals, and is not reduced
    // to the roster key.
    testling.deleteUser("U@h/r");

    EXPECT_EQ((Lines{"<iq id='j0' type='set'><query xmlns='jabber:iq:roster'>"
                     "<item jid='U@h/r' subscription='remove'/></query></iq>",
                     "<presence to='U@h/r' type='unsubscribe'/>"}),
              takeSent());
    EXPECT_EQ(1, packets);
}

TEST_F(RosterTest, DeletingAServerAddressAsksNoAgent) {
    // An address without an @ is not enough to make it an agent; it takes the registered resource,
    // as in the next test.
    testling.deleteUser("gw");

    EXPECT_EQ((Lines{"<iq id='j0' type='set'><query xmlns='jabber:iq:roster'>"
                     "<item jid='gw' subscription='remove'/></query></iq>",
                     "<presence to='gw' type='unsubscribe'/>"}),
              takeSent());
}

TEST_F(RosterTest, DeletingAnAgentRegistrationAsksForItsKey) {
    // Leaving an agent takes another exchange: the third request asks for the registration form,
    // whose key has to be returned in the removal. The presence carries no id, so this request
    // gets j1.
    testling.deleteUser("gw/registered");

    EXPECT_EQ((Lines{"<iq id='j0' type='set'><query xmlns='jabber:iq:roster'>"
                     "<item jid='gw/registered' subscription='remove'/></query></iq>",
                     "<presence to='gw/registered' type='unsubscribe'/>",
                     "<iq id='j1' to='gw/registered' type='get'><query xmlns='jabber:iq:register'/></iq>"}),
              takeSent());
}

struct AgentReplyCase {
    // Becomes part of the test's name, so it must be unique within its group and consist of
    // letters and digits.
    const char* name;
    const char* reply;
    // Empty where the reply must be ignored.
    Lines sent;
};

// RosterTest already derives from testing::Test, so the parameter comes in through the interface
// class. TestWithParam would add a second Test base.
class RosterAgentReply : public RosterTest, public testing::WithParamInterface<AgentReplyCase> {};

TEST_P(RosterAgentReply, AnswersTheRegistrationForm) {
    // Uses ids j0 and j1. The replies in the tables carry j1 to match the form request, and an
    // accepted one is answered with j2.
    testling.deleteUser("gw/registered");
    takeSent();

    serverSays(GetParam().reply);

    EXPECT_EQ(GetParam().sent, takeSent());
    // Only the request's own answer is served.
    serverSays(GetParam().reply);
    EXPECT_TRUE(takeSent().empty());
}

// The removal goes to the address that was asked, not to the sender's spelling of it, so
// GW/registered is accepted and gw/registered is written. A form without a key still gets an
// answer, with an empty key element. The key is escaped again on the way out, as the &amp; row
// shows.
INSTANTIATE_TEST_SUITE_P(
    Replies, RosterAgentReply,
    testing::Values(
        AgentReplyCase{"FormWithKey",
                       "<iq from='gw/registered' id='j1' type='result'><query xmlns='jabber:iq:register'>"
                       "<instructions>Hi</instructions><key>K</key><username>me</username></query></iq>",
                       {"<iq id='j2' to='gw/registered' type='set'><query xmlns='jabber:iq:register'>"
                        "<key>K</key><remove/></query></iq>"}},
        AgentReplyCase{"FormWithoutKey",
                       "<iq from='gw/registered' id='j1' type='result'><query xmlns='jabber:iq:register'/></iq>",
                       {"<iq id='j2' to='gw/registered' type='set'><query xmlns='jabber:iq:register'>"
                        "<key></key><remove/></query></iq>"}},
        AgentReplyCase{"FormFromTheAgentInOtherLetterCase",
                       "<iq from='GW/registered' id='j1' type='result'><query xmlns='jabber:iq:register'>"
                       "<key>&amp;</key></query></iq>",
                       {"<iq id='j2' to='gw/registered' type='set'><query xmlns='jabber:iq:register'>"
                        "<key>&amp;</key><remove/></query></iq>"}},
        // Only the registration itself can answer; see the forged replies below.
        AgentReplyCase{"ReplyWithoutSender",
                       "<iq id='j1' type='result'><query xmlns='jabber:iq:register'><key>K</key></query></iq>",
                       {}},
        AgentReplyCase{"ErrorWithoutForm",
                       "<iq from='gw/registered' id='j1' type='error'><error code='404'>Not Found</error></iq>",
                       {}}),
    [](const testing::TestParamInfo<AgentReplyCase>& test) { return std::string(test.param.name); });

// Replies that do not come from the registration itself; none of them makes
// the roster send the removal with a key, to anyone.
INSTANTIATE_TEST_SUITE_P(
    ForgedReplies, RosterAgentReply,
    testing::Values(
        AgentReplyCase{"FromAContact",
                       "<iq from='eve@host/x' id='j1' type='result'><query xmlns='jabber:iq:register'><key>K</key>"
                       "</query></iq>",
                       {}},
        AgentReplyCase{
            "FromTheGateway",
            "<iq from='gw' id='j1' type='result'><query xmlns='jabber:iq:register'><key>K</key></query></iq>",
            {}},
        AgentReplyCase{"FromAnotherResource",
                       "<iq from='gw/other' id='j1' type='result'><query xmlns='jabber:iq:register'><key>K</key>"
                       "</query></iq>",
                       {}},
        AgentReplyCase{"FromAnEmptySender",
                       "<iq from='' id='j1' type='result'><query xmlns='jabber:iq:register'><key>K</key></query></iq>",
                       {}},
        AgentReplyCase{"AsAGet",
                       "<iq from='gw/registered' id='j1' type='get'><query xmlns='jabber:iq:register'><key>K</key>"
                       "</query></iq>",
                       {}}),
    [](const testing::TestParamInfo<AgentReplyCase>& test) { return std::string(test.param.name); });

TEST_F(RosterTest, FirstQueryAddsEveryItemThenRefreshesOnce) {
    // Applied although this test never called fetch(), so a result needs no matching request.
    // Items are announced in the order they arrive, whereas the list and the group map come out
    // sorted.
    serverSays(
        "<iq id='j0' type='result'><query xmlns='jabber:iq:roster'>"
        "<item jid='u@h' name='Al' subscription='both'><group>Friends</group></item>"
        "<item jid='gw/registered' subscription='both'/>"
        "</query></iq>");

    EXPECT_EQ((Lines{"added u@h 'Al' both [Friends]", "added gw/registered 'gw/registered' both [Agents]", "refresh"}),
              recorder.take());
    EXPECT_EQ(2, testling.size());
    EXPECT_EQ((Lines{"Agents: gw/registered", "Friends: u@h"}), groupMap());
    EXPECT_EQ((Lines{"gw/registered 'gw/registered' both [Agents]", "u@h 'Al' both [Friends]"}), itemList());
}

TEST_F(RosterTest, OnlyTheServerMayChangeTheRoster) {
    // The accepted senders follow from the fixture's connect() call, with user me on server host:
    // no sender, an empty one, the server itself, or the user's bare address in either letter
    // case. The user's own address with a resource is refused like a stranger's. The type counts
    // as well, since an error does not apply its items.
    const struct {
        const char* attributes;
        bool applied;
    } table[] = {
        {"type='set'", true},
        {"type='set' from=''", true},
        {"type='set' from='host'", true},
        {"type='set' from='me@host'", true},
        {"type='set' from='ME@Host'", true},
        {"type='set' from='me@host/res'", false},
        {"type='set' from='evil@host'", false},
        {"type='set' from='host/x'", false},
        {"type='error'", false},
        {"type='result'", true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.attributes);
        // Without this an item applied by an earlier row would still be there and the next row's
        // push would count as a change.
        testling.clear();
        recorder.take();

        serverSays(std::string("<iq id='x' ") + row.attributes +
                   "><query xmlns='jabber:iq:roster'><item jid='u@h'/></query></iq>");

        EXPECT_EQ(row.applied, testling.containsJID("u@h"));
        // A refused query must not even fire the refresh.
        const Lines expected = row.applied ? Lines{"added u@h 'u@h' none [Unfiled]", "refresh"} : Lines{};
        EXPECT_EQ(expected, recorder.take());
    }
}

TEST_F(RosterTest, AddedItemIsStoredAndFiledWhenAnnounced) {
    bool stored = false;
    bool filed = false;
    testling.sigItemAdded.connect([&](const Roster::Item& item) {
        // Compares addresses to make sure that the handler gets the stored item itself and not a
        // copy. The groups must be filed by then too, so a handler may query the roster.
        stored = testling.containsJID(item.getJID()) && &testling[item.getJID()] == &item;
        filed = testling.getGroups().count("Work") != 0;
    });

    rosterPush("<item jid='u@h'><group>Work</group></item>");

    EXPECT_TRUE(stored);
    EXPECT_TRUE(filed);
}

TEST_F(RosterTest, RemovalPushMatchesKeysWithoutRegardToCase) {
    rosterPush("<item jid='u@h' subscription='both'><group>Friends</group></item><item jid='v@h'/>");
    recorder.take();
    bool stillStored = false;
    // The item has to be in the roster still while this signal runs, so that handlers can look it
    // up; it is taken out afterwards.
    testling.sigItemRemoving.connect([&](const Roster::Item&) { stillStored = testling.containsJID("u@h"); });

    // The pushed item has no groups and another spelling. The event describes the stored item
    // instead, with its own address, subscription and group.
    rosterPush("<item jid='U@H' subscription='remove'/>");

    EXPECT_EQ((Lines{"removing u@h 'u@h' both [Friends]", "refresh"}), recorder.take());
    EXPECT_TRUE(stillStored);
    EXPECT_EQ(1, testling.size());
    EXPECT_FALSE(testling.containsJID("u@h"));
    EXPECT_EQ((Lines{"Unfiled: v@h"}), groupMap());
}

TEST_F(RosterTest, RemovalOfAnUnknownKeyFiresNothing) {
    rosterPush("<item jid='u@h'/>");
    recorder.take();

    // Nothing was changed, so the refresh is left out along with the removal signal.
    rosterPush("<item jid='v@h' subscription='remove'/>");

    EXPECT_TRUE(recorder.take().empty());
    EXPECT_EQ(1, testling.size());
}

TEST_F(RosterTest, ChangePushMovesTheItemBetweenGroups) {
    rosterPush(
        "<item jid='u@h' name='Al'><group>Friends</group><group>Golf</group></item>"
        "<item jid='v@h'><group>Golf</group></item>");
    recorder.take();

    // The first signal shows the item before the change and the second one after it. Filing has to
    // follow: the address leaves Friends, which disappears as it is now empty, stays in Golf
    // beside v@h, and appears in Work.
    rosterPush("<item jid='u@h' name='Alan' subscription='to'><group>Work</group><group>Golf</group></item>");

    EXPECT_EQ((Lines{"changing u@h 'Al' none [Friends,Golf]", "changed u@h 'Alan' to [Golf,Work]", "refresh"}),
              recorder.take());
    EXPECT_EQ((Lines{"Golf: u@h v@h", "Work: u@h"}), groupMap());
    EXPECT_EQ(2, testling.size());
}

TEST_F(RosterTest, ChangePushRespellingTheAddressRefilesTheNewSpelling) {
    rosterPush("<item jid='u@h'><group>Friends</group><group>Golf</group></item>");
    recorder.take();

    // Reduced to its key this is the same contact, so the item is replaced and not added. The
    // group map lists addresses and not keys, so the old spelling has to be taken out before the
    // new one goes in; otherwise Golf would list the contact twice.
    rosterPush("<item jid='U@H/r'><group>Golf</group></item>");

    EXPECT_EQ((Lines{"changing u@h 'u@h' none [Friends,Golf]", "changed U@H/r 'U@H/r' none [Golf]", "refresh"}),
              recorder.take());
    EXPECT_EQ((Lines{"Golf: U@H/r"}), groupMap());
    EXPECT_EQ(1, testling.size());
}

TEST_F(RosterTest, OneQueryMayAddChangeAndRemove) {
    rosterPush("<item jid='a@h'/><item jid='b@h'/>");
    recorder.take();

    // Children are handled in document order. The loose text is skipped, and the x element is
    // taken as an item because the element name is not checked. That is why c@h is added and then
    // removed within one query, with a single refresh after the last child.
    rosterPush(
        "<item jid='a@h' subscription='remove'/>text<x jid='c@h'/><item jid='b@h' name='B'/>"
        "<item jid='c@h' subscription='remove'/>");

    EXPECT_EQ((Lines{"removing a@h 'a@h' none [Unfiled]", "added c@h 'c@h' none [Unfiled]",
                     "changing b@h 'b@h' none [Unfiled]", "changed b@h 'B' none [Unfiled]",
                     "removing c@h 'c@h' none [Unfiled]", "refresh"}),
              recorder.take());
    EXPECT_EQ((Lines{"b@h 'B' none [Unfiled]"}), itemList());
    EXPECT_EQ((Lines{"Unfiled: b@h"}), groupMap());
}

TEST_F(RosterTest, ItemWithoutAddressIsFiledUnderTheEmptyKey) {
    rosterPush("<item name='nobody'/>");

    // The two spaces after "added" surround the empty address.
    EXPECT_EQ((Lines{"added  'nobody' none [Unfiled]", "refresh"}), recorder.take());
    EXPECT_TRUE(testling.containsJID(""));
    EXPECT_EQ("nobody", testling[""].getNickname());
}

TEST_F(RosterTest, QueryWithoutItemsFiresNothing) {
    // No item was handled, so even the refresh stays away.
    serverSays("<iq id='j0' type='result'><query xmlns='jabber:iq:roster'/></iq>");

    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(RosterTest, ItemsIterateInCaseInsensitiveKeyOrder) {
    // By character code the capital C would sort before a and b. The third item is stored under
    // its bare address but keeps its resource when listed.
    rosterPush("<item jid='b@h'/><item jid='C@h'/><item jid='a@h/x'/>");

    EXPECT_EQ((Lines{"a@h/x 'a@h/x' none [Unfiled]", "b@h 'b@h' none [Unfiled]", "C@h 'C@h' none [Unfiled]"}),
              itemList());
    const Roster& constRoster = testling;
    int count = 0;
    for (Roster::const_iterator it = constRoster.begin(); it != constRoster.end(); ++it) ++count;
    EXPECT_EQ(3, count);
}

TEST_F(RosterTest, LookupsFilterTheAddress) {
    rosterPush("<item jid='u@h' name='Al'/><item jid='gw/registered'/>");

    // User addresses match with or without a resource. For gw/registered the resource is part of
    // the key, so neither gw nor gw/other finds it, though letter case still does not matter.
    const struct {
        const char* jid;
        bool contained;
    } table[] = {{"u@h", true}, {"u@h/Home", true},  {"U@H", true},           {"v@h", false},
                 {"gw", false}, {"gw/other", false}, {"gw/registered", true}, {"GW/Registered", true}};
    // Selects the const overload of the index operator, which has to behave like the other one.
    const Roster& constRoster = testling;
    for (const auto& row : table) {
        SCOPED_TRACE(row.jid);
        EXPECT_EQ(row.contained, testling.containsJID(row.jid));
        if (row.contained) {
            EXPECT_NO_THROW(testling[row.jid]);
            EXPECT_NO_THROW(constRoster[row.jid]);
        } else {
            EXPECT_THROW(testling[row.jid], Roster::XCP_InvalidJID);
            EXPECT_THROW(constRoster[row.jid], Roster::XCP_InvalidJID);
        }
    }
    EXPECT_EQ("Al", testling["U@H/Home"].getNickname());
}

TEST_F(RosterTest, LookupOfAnAbsentAddressThrowsAnEmptyMessage) {
    try {
        testling["nobody@h"];
        FAIL() << "no exception";
    } catch (const Roster::XCP_InvalidJID& e) {
        EXPECT_EQ("", e.getMessage());
    }
}

TEST_F(RosterTest, PresenceFollowsTheStoresBestPresence) {
    rosterPush("<item jid='u@h'/>");
    recorder.take();

    // The recorded "was" is the type of the contact's best presence before the stanza, and
    // unavailable if there was none. When a leaves, b with priority 5 is still the best, so the
    // contact stays online and another online signal fires. The last stanza empties the contact.
    // The roster's signal comes before the session's, so a session handler finds the item up to
    // date.
    serverSays("<presence from='u@h/a'/>");
    EXPECT_TRUE(testling["u@h"].isAvailable());
    serverSays("<presence from='u@h/b'><priority>5</priority><show>away</show></presence>");
    serverSays("<presence from='u@h/a' type='unavailable'/>");
    EXPECT_TRUE(testling["u@h"].isAvailable());
    serverSays("<presence from='U@H/b' type='unavailable'/>");
    EXPECT_FALSE(testling["u@h"].isAvailable());

    EXPECT_EQ((Lines{"presence u@h online was unavailable", "session presence u@h/a was unavailable",
                     "presence u@h online was available", "session presence u@h/b was available",
                     "presence u@h online was available", "session presence u@h/a was available",
                     "presence U@H offline was available", "session presence U@H/b was available"}),
              recorder.take());
}

TEST_F(RosterTest, InvisibleBestPresenceMeansOffline) {
    rosterPush("<item jid='u@h'/>");
    serverSays("<presence from='u@h/a'/>");
    recorder.take();

    // Priority 9 puts the invisible presence ahead of the available one, and the item follows the
    // best presence alone.
    serverSays("<presence from='u@h/b' type='invisible'><priority>9</priority></presence>");

    EXPECT_FALSE(testling["u@h"].isAvailable());
    EXPECT_EQ((Lines{"presence u@h offline was available", "session presence u@h/b was available"}), recorder.take());
}

TEST_F(RosterTest, PresenceOfAStrangerLeavesTheRosterAlone) {
    rosterPush("<item jid='u@h'/>");
    recorder.take();

    // There is no item for this contact, so the roster stays silent and does not create one. The
    // session still announces the presence.
    serverSays("<presence from='v@h/a'/>");

    EXPECT_EQ((Lines{"session presence v@h/a was unavailable"}), recorder.take());
    EXPECT_FALSE(testling["u@h"].isAvailable());
}

TEST_F(RosterTest, ChangedItemKeepsItsOnlineState) {
    rosterPush("<item jid='u@h'/>");
    serverSays("<presence from='u@h/a'/>");
    recorder.take();

    // The replacement is loaded from XML that says nothing about presence, so the online state has
    // to be carried over from the old item. It must be in place before the second signal, whose
    // line already shows it.
    rosterPush("<item jid='u@h' name='Al'><group>Work</group></item>");

    EXPECT_EQ((Lines{"changing u@h 'u@h' none online [Unfiled]", "changed u@h 'Al' none online [Work]", "refresh"}),
              recorder.take());
}

TEST_F(RosterTest, PresenceBeforeTheItemShowsOfflineUntilTheNext) {
    // The presence arrives first and finds no item. Adding the item afterwards does not look into
    // the presence store, so its flag stays false until another presence comes.
    serverSays("<presence from='u@h/a'/>");
    rosterPush("<item jid='u@h'/>");

    EXPECT_FALSE(testling["u@h"].isAvailable());
}

TEST_F(RosterTest, StreamEndEmptiesRosterAndGroupsWithOneRefresh) {
    rosterPush("<item jid='u@h'><group>Friends</group></item><item jid='gw/registered'/>");
    recorder.take();
    // Starts at -1 so that a handler that never ran can be told from one that saw an empty roster.
    int items = -1;
    testling.sigRefresh.connect([&] { items = testling.size(); });

    serverSays("</stream:stream>");

    // One refresh stands for the whole clearing; no removal is announced per item. The items are
    // already gone when it fires, as the recorded count of 0 shows.
    EXPECT_EQ(Lines{"refresh"}, recorder.take());
    EXPECT_EQ(0, items);
    EXPECT_TRUE(testling.getGroups().empty());
    EXPECT_EQ(testling.begin(), testling.end());
}

TEST_F(RosterTest, ResetRefreshesAndClearIsSilent) {
    rosterPush("<item jid='u@h'><group>Friends</group></item>");
    recorder.take();

    // Empties the roster as clear() does but tells listeners. Callers of clear() have to do that
    // themselves if a display depends on it.
    testling.reset();
    EXPECT_EQ(Lines{"refresh"}, recorder.take());
    EXPECT_EQ(0, testling.size());
    EXPECT_TRUE(testling.getGroups().empty());

    rosterPush("<item jid='u@h'><group>Friends</group></item>");
    recorder.take();

    testling.clear();
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_EQ(0, testling.size());
    EXPECT_TRUE(testling.getGroups().empty());
}

TEST_F(RosterTest, ItemBuiltForARosterFilesItsGroups) {
    // This constructor enters the item's address in the roster's group map but does not store the
    // item, so the size stays 0. Putting the item into the roster is a separate step.
    Roster::Item testItem(testling, *test::parseXML("<item jid='u@h' ask='subscribe'><group>F</group></item>"));

    EXPECT_EQ((Lines{"F: u@h", "Pending: u@h"}), groupMap());
    EXPECT_EQ(0, testling.size());
    EXPECT_TRUE(testItem.isPending());
}

}  // namespace
