/*
 * Logs a session in, feeds it message and presence stanzas, and checks what the slots see and what
 * the path queries are handed after them. The shared state is the fixture's log: session events
 * and the queries set up below append lines to it, and take() returns the lines gathered so far
 * and empties it, so one comparison checks content and order together. A slot connected by a test
 * runs during serve(), ahead of the path queries, so it has a chance to disturb the tree they get.
 */
#include <corvane/Session.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/SessionFixture.h"

using corvane::Message;
using corvane::Presence;
using Lines = std::vector<std::string>;

namespace {

// The received road: what the message and presence slots see, and what the
// path queries after them see, however the slots look at the stanza.
class SessionReceive : public test::SessionFixture {
protected:
    SessionReceive() {
        logIn();
        for (const char* query : {"/message", "/presence"})
            testling.registerXPath(
                query, [this](const orlix::Element& e) { log.push_back("query " + e.toString()); }, true);
        // Matches a received message that has an x child. Its fixed line serves as proof in the
        // tests below: it must be missing when the session added the stamp itself and present when
        // the stamp came with the message.
        testling.registerXPath(
            "/message/x", [this](const orlix::Element&) { log.push_back("query x"); }, true);
    }
};

const char* const chat = "<message from='ann@host/a' type='chat'><body>hi</body></message>";

// What a slot may do to see a received message's tree, with the text it then sees.
struct Look {
    const char* name;
    std::function<std::string(corvane::Session&, const Message&)> look;
};

class SessionReceiveLook : public SessionReceive, public ::testing::WithParamInterface<Look> {};

TEST_P(SessionReceiveLook, SlotSeesTheDelayStampAndThePathQueriesDoNot) {
    std::vector<std::string> seen;
    testling.sigMessage.connect([&](const Message& message) { seen.push_back(GetParam().look(testling, message)); });
    // The same text is served twice to show that looking at the first message leaves nothing
    // behind that alters the second.
    serve(chat);
    serve(chat);

    // The stamp is there whenever the slot looks, once, with the sender.
    ASSERT_EQ(2u, seen.size());
    // The stamp's time changes from run to run, so its shape is matched, as in 20020304T05:06:07.
    // regex_match has to cover the whole text, so a second x element fails as surely as a missing
    // one.
    const std::regex stamped(
        "<message from='ann@host/a' type='chat'><body>hi</body>"
        "<x from='ann@host/a' stamp='[0-9]{8}T[0-9]{2}:[0-9]{2}:[0-9]{2}' "
        "xmlns='jabber:x:delay'/></message>");
    for (const std::string& text : seen) EXPECT_TRUE(std::regex_match(text, stamped)) << text;
    Lines lines = take();
    // What sending the message shows is the slot's to check.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& line) {
                                   return line.compare(0, 4, "out ") == 0 || line.compare(0, 7, "packet ") == 0;
                               }),
                lines.end());
    const std::string received = std::string("query ") + chat;
    // After each message line comes a query line with the text as served, and no "query x" line.
    // type=2 is what type='chat' logs; a message without a type logs 0.
    EXPECT_EQ(Lines({"message ann@host/a type=2 body=hi", received, "message ann@host/a type=2 body=hi", received}),
              lines);
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, SessionReceiveLook,
    ::testing::Values(Look{"toString", [](corvane::Session&, const Message& m) { return m.toString(); }},
                      Look{"getBaseElement",
                           [](corvane::Session&, const Message& m) { return m.getBaseElement().toString(); }},
                      Look{"findX",
                           [](corvane::Session&, const Message& m) {
                               return m.findX("jabber:x:delay") ? m.toString() : std::string("no stamp");
                           }},
                      Look{"copy", [](corvane::Session&, const Message& m) { return Message(m).toString(); }},
                      Look{"assignment",
                           [](corvane::Session&, const Message& m) {
                               Message copy("", "", Message::Normal, false);
                               copy = m;
                               return copy.toString();
                           }},
                      Look{"twice",
                           [](corvane::Session&, const Message& m) {
                               // The result is dropped: this first look may add the stamp, and the
                               // second must not add another.
                               m.getBaseElement();
                               return m.toString();
                           }},
                      Look{"send",
                           [](corvane::Session& session, const Message& m) {
                               std::string sent;
                               sigc::connection watching =
                                   session.sigTransmitXML.connect([&sent](const char* text) { sent = text; });
                               session << m;
                               // The watcher holds a reference to the local sent, so it must be
                               // gone before the lambda returns; otherwise the next transmission
                               // would write to a dead string.
                               watching.disconnect();
                               return sent;
                           }}),
    [](const ::testing::TestParamInfo<Look>& test) { return std::string(test.param.name); });

TEST_F(SessionReceive, CopyKeptBeyondTheSlotHoldsTheStamp) {
    std::vector<Message> kept;
    testling.sigMessage.connect([&](const Message& message) { kept.push_back(message); });
    serve(chat);

    ASSERT_EQ(1u, kept.size());
    // Two children: the body and the added x element. The copy is read after serve() has returned,
    // so it cannot lean on the received stanza still being there.
    EXPECT_EQ(2, kept[0].getBaseElement().size());
    const orlix::Element* delay = kept[0].findX("jabber:x:delay");
    ASSERT_NE(nullptr, delay);
    EXPECT_EQ("ann@host/a", delay->getAttrib("from"));
}

TEST_F(SessionReceive, MessageWithAStampOfItsOwnIsSeenAsReceived) {
    std::string seen;
    testling.sigMessage.connect([&](const Message& message) { seen = message.toString(); });
    // This stamp names host, not the sender, and has a fixed time, so an added or rewritten stamp
    // would break the exact comparisons below.
    const std::string stamped =
        "<message from='ann@host/a'><x from='host' stamp='20020304T05:06:07' xmlns='jabber:x:delay'/></message>";
    serve(stamped);

    EXPECT_EQ(stamped, seen);
    EXPECT_EQ(Lines({"message ann@host/a type=0 body=", "query " + stamped, "query x"}), take());
}

// The presence store shares the presence instead of copying it; a slot that
// empties the store does not take the tree from under the path queries.
TEST_F(SessionReceive, PresenceStaysForThePathQueriesWhenASlotEmptiesTheStore) {
    testling.sigPresence.connect([this](const Presence&, Presence::Type) { testling.presenceDB().clear(); });
    const std::string presence = "<presence from='ann@host/a'><status>here</status><priority>1</priority></presence>";
    serve(presence);

    EXPECT_EQ(Lines({"presence " + presence + " previous=5", "query " + presence}), take());
    EXPECT_FALSE(testling.presenceDB().contains("ann@host"));
}

TEST_F(SessionReceive, StoredPresenceIsTheOneTheSlotsSaw) {
    const Presence* announced = nullptr;
    testling.sigPresence.connect([&](const Presence& presence, Presence::Type) { announced = &presence; });
    serve("<presence from='ann@host/a'><show>away</show></presence>");

    // Compares addresses, so a store that kept an equal copy would fail. The lookup uses the bare
    // address, though the presence came from ann@host/a.
    EXPECT_EQ(announced, &*testling.presenceDB().find("ann@host"));
    EXPECT_EQ("<presence from='ann@host/a'><show>away</show></presence>",
              testling.presenceDB().find("ann@host")->toString());
}

TEST_F(SessionReceive, EveryKindOfPresenceReachesThePathQueries) {
    for (const std::string presence :
         {"<presence/>", "<presence from='ann@host' type='subscribe'/>",
          "<presence from='ann@host' type='unsubscribed'/>", "<presence from='ann@host/a' type='unavailable'/>",
          "<presence from='ann@host/a' type='error'/>"}) {
        SCOPED_TRACE(presence);
        serve(presence);
        Lines lines = take();
        // The first line differs with the kind of presence, so it is only counted; the assertion
        // also keeps lines[1] from reading past the end.
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ("query " + presence, lines[1]);
    }
}

// The store's answer serves the roster for an address filed under its bare
// part; servers and agents are filed under their whole address.
TEST_F(SessionReceive, RosterFollowsTheStoreForContactsAndAgents) {
    serve(
        "<iq type='result' id='j2'><query xmlns='jabber:iq:roster'><item jid='ann@host'/>"
        "<item jid='gw.host/registered'/></query></iq>");
    take();
    serve(
        "<presence from='gw.host/registered'/><presence from='ANN@host/a' type='invisible'/>"
        "<presence from='ann@host/b'><priority>-1</priority></presence>");

    // Each presence gives an item-presence line, a presence line and a query line, in that order.
    // A first presence reports previous=5. ANN@host/a and ann@host/b count as one contact despite
    // the case of the letters, so the third stanza finds the invisible one before it and reports
    // 7. Both an invisible presence and one with priority -1 leave the contact offline.
    EXPECT_EQ(
        Lines({"item-presence gw.host/registered online previous=5",
               "presence <presence from='gw.host/registered'/> previous=5",
               "query <presence from='gw.host/registered'/>", "item-presence ANN@host offline previous=5",
               "presence <presence from='ANN@host/a' type='invisible'/> previous=5",
               "query <presence from='ANN@host/a' type='invisible'/>", "item-presence ann@host offline previous=7",
               "presence <presence from='ann@host/b'><priority>-1</priority></presence> previous=7",
               "query <presence from='ann@host/b'><priority>-1</priority></presence>"}),
        take());
    EXPECT_TRUE(testling.roster()["gw.host/registered"].isAvailable());
    EXPECT_FALSE(testling.roster()["ann@host"].isAvailable());
}

}  // namespace
