/*
 * Exercises a Session with the older jabber:iq:auth login: connecting, presence, messages,
 * closing, errors and destruction. The fixture logs what the session sends and signals in one
 * list, which take() returns and empties, so a comparison fixes both content and order. open() and
 * logIn() bring the session to a started or logged-in stream, and serve() then supplies server
 * text. Several tests act on the session from inside its own signals, by reconnecting, pushing
 * more bytes or deleting it. Two transcripts at the end play a whole session through with the
 * server's text cut in different ways.
 */
#include <corvane/Session.h>
#include <corvane/Version.h>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "support/SessionFixture.h"
#include "support/CaseName.h"

using corvane::Packet;
using corvane::Presence;
using corvane::Session;
using test::concat;
using test::out;
using test::serverHeader;
using Lines = std::vector<std::string>;

namespace {

class SessionCore : public test::SessionFixture {};

TEST_F(SessionCore, IDsCountFromZeroAcrossConnections) {
    EXPECT_EQ("j0", testling.getNextID());
    EXPECT_EQ("j1", testling.getNextID());
    // Getting an id uses it up, and the counter belongs to the session, not to the connection.
    // Neither connect takes an id here because automatic login is off.
    testling.connect("host", Session::Password, "joe", "work", "secret", false, false);
    testling.disconnect();
    testling.connect("host", Session::Password, "joe", "work", "secret", false, false);
    EXPECT_EQ("j2", testling.getNextID());
}

TEST_F(SessionCore, ConnectSendsTheStreamHeaderInThreeTexts) {
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
    testling.connect("host", Session::Digest, "joe", "work", "secret", false, false);
    EXPECT_EQ(out(test::clientHeader), take());
    EXPECT_EQ(Session::Connecting, testling.getConnState());
    EXPECT_EQ(Session::Digest, testling.getAuthType());
    EXPECT_EQ("joe", testling.getUserName());
    // The address is put together from the arguments; the server has answered nothing yet.
    EXPECT_EQ("joe@host/work", testling.getLocalJID());
}

TEST_F(SessionCore, ConnectWithCreateAccountRegistersFirst) {
    testling.connect("host", Session::Password, "joe", "work", "secret", true, false);
    EXPECT_EQ(Session::Registering, testling.getConnState());
}

TEST_F(SessionCore, ServerTextCannotChangeTheStreamHeader) {
    // The host goes into an attribute in single quotes. Its own quotes must go out as entities, or
    // the rest of the name would become a further attribute of the header.
    testling.connect("h' evil='1", Session::Password, "joe", "work", "secret", false, false);
    Lines sent = take();
    ASSERT_EQ(3u, sent.size());
    // The host is the middle one of the header's three texts.
    EXPECT_EQ("out h&apos; evil=&apos;1", sent[1]);
}

TEST_F(SessionCore, ConnectWhileConnectedChangesNothing) {
    logIn();
    // Host, user, resource and authentication type differ from the login in use, so a partly
    // applied call would show in the address or the type.
    testling.connect("other", Session::Digest, "ann", "home", "pw", true, true);
    EXPECT_EQ(Lines(), take());
    EXPECT_EQ(Session::Connected, testling.getConnState());
    EXPECT_EQ("joe@host/work", testling.getLocalJID());
    EXPECT_EQ(Session::Password, testling.getAuthType());
}

TEST_F(SessionCore, StreamStartWithoutAutoLoginAnnouncesTheRoot) {
    testling.connect("host", Session::Password, "joe", "work", "secret", false, false);
    take();
    serve(serverHeader);
    // With automatic login off, the start of the stream is reported and the state stays
    // Connecting; logging in is left to the application.
    EXPECT_EQ(Lines({"connected s1"}), take());
    EXPECT_EQ(Session::Connecting, testling.getConnState());
}

TEST_F(SessionCore, ConnectOnAStartedStreamAnnouncesTheRootAgain) {
    open(Session::Password, false, false);
    // The stream is already running, so no second header goes out; the call just repeats the
    // announcement.
    testling.connect("host", Session::Password, "joe", "work", "secret", false, false);
    EXPECT_EQ(Lines({"connected s1"}), take());
}

TEST_F(SessionCore, ConnectBeforeTheStreamStartsWaitsForIt) {
    testling.connect("host", Session::Password, "joe", "work", "secret", false, false);
    take();
    // The second call sends nothing, since the header is already out, but its automatic login
    // replaces the earlier setting and takes effect when the server's header arrives.
    testling.connect("host", Session::Password, "joe", "work", "secret", false, true);
    EXPECT_EQ(Lines(), take());
    serve(serverHeader);
    EXPECT_EQ(out({"<iq id='j0' type='get'><query xmlns='jabber:iq:auth'><username>joe</username></query></iq>",
                   "<iq id='j1' type='set'><query xmlns='jabber:iq:auth'><username>joe</username>"
                   "<resource>work</resource><password>secret</password></query></iq>"}),
              take());
}

TEST_F(SessionCore, DisconnectBeforeTheStreamStartsSendsNothing) {
    testling.connect("host", Session::Password, "joe", "work", "secret", false, false);
    take();
    // The return value tells whether a closing tag was sent. The client's own header isn't enough
    // for that: the stream counts as started once the server's header has arrived.
    EXPECT_FALSE(testling.disconnect());
    EXPECT_EQ(Lines(), take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

TEST_F(SessionCore, StreamStartAfterDisconnectNeitherLogsInNorAnnounces) {
    for (bool autoLogin : {true, false}) {
        SCOPED_TRACE(autoLogin);
        // Both rounds use the same session, so the first must leave it ready to connect again.
        testling.connect("host", Session::Password, "joe", "work", "secret", false, autoLogin);
        testling.disconnect();
        take();
        // The server's header was already on its way when the application
        // gave up the connection.
        serve(serverHeader);
        EXPECT_EQ(Lines(), take());
        EXPECT_EQ(Session::Disconnected, testling.getConnState());
        EXPECT_FALSE(testling.disconnect());
        serve("</stream:stream>");
        // The end of the stream is still reported, but no closing tag is sent in reply, because
        // the session had already given up the connection.
        EXPECT_EQ(Lines({"refresh", "disconnected"}), take());
    }
}

TEST_F(SessionCore, DisconnectClosesAStartedStream) {
    open(Session::Password, false, false);
    EXPECT_TRUE(testling.disconnect());
    EXPECT_EQ(out({"</stream:stream>"}), take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
    EXPECT_FALSE(testling.disconnect());
    EXPECT_EQ(Lines(), take());
}

TEST_F(SessionCore, MalformedInputIsReportedOnceAndDisconnects) {
    open(Session::Password, false, false);
    // The end tag of message arrives while body is still open, and the parser can't go on from
    // there. The log holds the error alone: no closing tag goes out.
    serve("<message><body></message>");
    Lines logged = take();
    ASSERT_EQ(1u, logged.size());
    EXPECT_EQ("parser-error 7 mismatched tag", logged[0]);
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
    EXPECT_FALSE(testling.disconnect());
    EXPECT_EQ(Lines(), take());
}

TEST_F(SessionCore, ReconnectFromTheParserErrorStartsACleanStream) {
    open(Session::Password, false, false);
    // This slot connects while the session is still inside the push that failed. The log shows the
    // error before the new header, so the fixture's own slot has run first.
    testling.sigParserError.connect([this](int, const std::string&) {
        testling.connect("host", Session::Password, "joe", "work", "secret", false, false);
    });
    serve("<message><body></message>");
    EXPECT_EQ(concat({"parser-error 7 mismatched tag"}, out(test::clientHeader)), take());
    // The new stream needs a parser in its initial state: the old one stopped in the middle of
    // message, where a second stream header would not be a valid start.
    serve(serverHeader);
    serve("<foo/>");
    EXPECT_EQ(Lines({"connected s1", "other <foo/>"}), take());
}

TEST_F(SessionCore, ReceiveSignalGetsATerminatedCopyOfThePush) {
    std::vector<std::string> received;
    testling.sigReceiveXML.connect([&](const char* text) { received.push_back(text); });
    // The array has a fourth byte and no terminating zero. A slot that got the original pointer
    // after a push of 3 would read on into the X.
    const char bytes[] = {'<', 'a', 'b', 'X'};
    testling.push(bytes, 3);
    testling >> "/>";
    // The signal fires per push and not per element, so the two halves of one element arrive
    // separately.
    EXPECT_EQ(Lines({"<ab", "/>"}), received);
}

TEST_F(SessionCore, PresenceWithoutFromIsTheUsersOwn) {
    logIn();
    serve("<presence><show>away</show></presence>");
    EXPECT_EQ(Lines({"my-presence <presence><show>away</show></presence>"}), take());
    // A presence without an address must not leave an entry under the empty one.
    EXPECT_FALSE(testling.presenceDB().contains(""));
}

TEST_F(SessionCore, PresenceFromAnUnknownSenderWasUnavailable) {
    logIn();
    bool storedWhenAnnounced = false;
    // Runs during the signal: the presence database has to be updated before it, so that a slot
    // can look the sender up. In the log, previous=5 stands for unavailable and 4 for available.
    testling.sigPresence.connect([this, &storedWhenAnnounced](const Presence&, Presence::Type) {
        storedWhenAnnounced = testling.presenceDB().available("ann@host");
    });
    serve("<presence from='ann@host/home'/>");
    EXPECT_EQ(Lines({"presence <presence from='ann@host/home'/> previous=5"}), take());
    EXPECT_TRUE(storedWhenAnnounced);
}

TEST_F(SessionCore, PresencesOfSeveralResourcesKeepTheBestFirst) {
    logIn();
    serve(
        "<presence from='ann@host/a'><priority>1</priority></presence>"
        "<presence from='ann@host/b'><priority>5</priority><show>away</show></presence>"
        "<presence from='ann@host/b' type='unavailable'/>"
        "<presence from='ann@host/a' type='unavailable'/>");
    // The previous type belongs to the address without its resource: ann@host/b is new in the
    // second presence, yet 4 is reported because ann@host/a is already available. The last
    // presence takes away the remaining resource, and with it the entry for ann@host.
    EXPECT_EQ(
        Lines({"presence <presence from='ann@host/a'><priority>1</priority></presence> previous=5",
               "presence <presence from='ann@host/b'><priority>5</priority><show>away</show></presence> previous=4",
               "presence <presence from='ann@host/b' type='unavailable'/> previous=4",
               "presence <presence from='ann@host/a' type='unavailable'/> previous=4"}),
        take());
    EXPECT_FALSE(testling.presenceDB().contains("ann@host"));
}

TEST_F(SessionCore, PresenceOfARosterContactUpdatesItsItem) {
    logIn();
    // The login has used j0 and j1, so j2 is the roster request that this result answers.
    serve("<iq type='result' id='j2'><query xmlns='jabber:iq:roster'><item jid='ann@host' name='Ann'/></query></iq>");
    take();
    serve("<presence from='Ann@Host/a'/><presence from='ann@host/a' type='unavailable'/>");
    // The addresses differ in case but mean one contact: the first finds the roster item ann@host,
    // and the second finds the presence stored by the first, hence previous=4. The roster item is
    // updated before the presence is announced.
    EXPECT_EQ(Lines({"item-presence Ann@Host online previous=5", "presence <presence from='Ann@Host/a'/> previous=5",
                     "item-presence ann@host offline previous=4",
                     "presence <presence from='ann@host/a' type='unavailable'/> previous=4"}),
              take());
}

TEST_F(SessionCore, SubscriptionPresencesAreNotStored) {
    logIn();
    serve(
        "<presence from='ann@host' type='subscribe'/><presence from='ann@host' type='unsubscribe'/>"
        "<presence from='ann@host' type='unsubscribed'/><presence from='ann@host' type='subscribed'/>");
    // Requests to subscribe and to unsubscribe share one signal. The last line still says
    // previous=5, which fits the rule that presences of these types leave nothing in the database.
    EXPECT_EQ(Lines({"presence-request <presence from='ann@host' type='subscribe'/>",
                     "presence-request <presence from='ann@host' type='unsubscribe'/>",
                     "unsubscribed <presence from='ann@host' type='unsubscribed'/>",
                     "presence <presence from='ann@host' type='subscribed'/> previous=5"}),
              take());
}

TEST_F(SessionCore, MessagesCarryTheirTimeStamp) {
    logIn();
    std::vector<corvane::Message> messages;
    testling.sigMessage.connect([&](const corvane::Message& message) { messages.push_back(message); });
    // The arrival time is taken inside the session, so it is checked against the clock read before
    // and after.
    const std::time_t before = std::time(nullptr);
    serve(
        "<message from='ann@host/a' type='chat'><body>hi</body>"
        "<x xmlns='jabber:x:delay' stamp='20020304T05:06:07'/></message>"
        "<message from='ann@host/a'><body>now</body></message>");
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(Lines({"message ann@host/a type=2 body=hi", "message ann@host/a type=0 body=now"}), take());

    ASSERT_EQ(2u, messages.size());
    // The stamp is read as UTC: 4 March 2002 is day 11750 of Unix time, 11750 * 86400 =
    // 1015200000, and 05:06:07 adds 18367 seconds.
    EXPECT_EQ(1015218367, messages[0].getDateTime_());
    // Body and stamp, nothing more: a message that brings its own stamp gets no second one.
    EXPECT_EQ(2, messages[0].getBaseElement().size());
    // Without a stamp the message is stamped with the time it arrived.
    EXPECT_LE(before, messages[1].getDateTime_());
    EXPECT_GE(after, messages[1].getDateTime_());
    // The arrival time is also written into the message, as a delay element that names the sender
    // as its origin.
    const orlix::Element* delay = messages[1].findX("jabber:x:delay");
    ASSERT_NE(nullptr, delay);
    EXPECT_EQ("ann@host/a", delay->getAttrib("from"));
}

TEST_F(SessionCore, OtherStanzasReachTheirSignalThenThePathQueries) {
    logIn();
    testling.registerXPath(
        "/foo", [this](const orlix::Element& e) { log.push_back("query " + e.getName()); }, true);
    serve("<foo a='1'/>");
    EXPECT_EQ(Lines({"other <foo a='1'/>", "query foo"}), take());
}

TEST_F(SessionCore, SendingTheUsersPresenceAnnouncesItFirst) {
    logIn();
    // An empty recipient makes it the user's own presence. It is announced as such, then as a
    // packet, and then sent; the priority "0" doesn't appear in the text.
    testling << Presence("", Presence::Available, Presence::Away, "", "0");
    EXPECT_EQ(Lines({"my-presence <presence><show>away</show></presence>",
                     "packet <presence><show>away</show></presence>", "out <presence><show>away</show></presence>"}),
              take());
    // Addressed to someone, a presence isn't the user's own and brings no my-presence line.
    testling << Presence("ann@host", Presence::Subscribe, Presence::Invalid, "", "0");
    EXPECT_EQ(
        Lines({"packet <presence to='ann@host' type='subscribe'/>", "out <presence to='ann@host' type='subscribe'/>"}),
        take());
}

TEST_F(SessionCore, TextsAreSentAsTheyAre) {
    // No connection has been made, and neither text is complete XML: plain text goes straight to
    // the transmit signal, without the "packet" line that a Presence has.
    testling << "<a>"
             << " ";
    EXPECT_EQ(out({"<a>", " "}), take());
}

TEST_F(SessionCore, ServerClosingTheStreamEmptiesTheStores) {
    logIn();
    // ann@host is in the roster without a presence, and bob@host has a presence without being in
    // the roster, so the two stores are checked independently.
    serve(
        "<iq type='result' id='j2'><query xmlns='jabber:iq:roster'><item jid='ann@host'/></query></iq>"
        "<presence from='bob@host/a'/>");
    take();
    serve("</stream:stream>");
    EXPECT_EQ(Lines({"refresh", "out </stream:stream>", "disconnected"}), take());
    EXPECT_EQ(0, testling.roster().size());
    EXPECT_FALSE(testling.presenceDB().contains("bob@host"));
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

TEST_F(SessionCore, ServerClosingAfterDisconnectIsNotAnsweredAgain) {
    logIn();
    testling.disconnect();
    EXPECT_EQ(out({"</stream:stream>"}), take());
    serve("</stream:stream>");
    EXPECT_EQ(Lines({"refresh", "disconnected"}), take());
}

TEST_F(SessionCore, ReconnectFromDisconnectedStartsACleanStream) {
    logIn();
    // The slot connects while the session is still handling the end of the old stream. The old
    // stream's state must be cleared without touching the new connection, or the header and
    // element served below would be lost.
    testling.sigDisconnected.connect(
        [this] { testling.connect("host", Session::Password, "joe", "work", "secret", false, false); });
    serve("</stream:stream>");
    EXPECT_EQ(concat({"refresh", "out </stream:stream>", "disconnected"}, out(test::clientHeader)), take());
    serve(std::string(serverHeader) + "<foo/>");
    EXPECT_EQ(Lines({"connected s1", "other <foo/>"}), take());
}

TEST_F(SessionCore, BytesPushedFromASlotAreReadOnceAfterThoseBeforeThem) {
    logIn();
    // Both slots push bytes while the session is still reading. These are queued and not parsed at
    // once, since parsing would then nest inside the handling of the current stanza.
    testling.sigMessage.connect([this](const corvane::Message& message) {
        if (message.getBody() == "one") testling >> "<message><body>three</body></message>";
    });
    testling.roster().sigItemAdded.connect([this](const corvane::Roster::Item& item) {
        if (item.getJID() == "ann@host")
            testling >>
                "<iq type='set' id='p1'><query xmlns='jabber:iq:roster'>"
                "<item jid='ann@host' subscription='remove'/></query></iq>";
    });
    // Message one queues three, adding ann@host queues its removal, and bob@host is still added
    // before either is read. If slots' bytes were parsed at once, three would come before two.
    serve(
        "<message><body>one</body></message><message><body>two</body></message>"
        "<iq type='set' id='p0'><query xmlns='jabber:iq:roster'><item jid='ann@host'/><item jid='bob@host'/>"
        "</query></iq>");
    Lines seen;
    for (const std::string& line : take())
        if (line.rfind("message", 0) == 0 || line.rfind("item-", 0) == 0) seen.push_back(line);
    // Each slot's bytes come after all the bytes the server had pushed.
    EXPECT_EQ(Lines({"message  type=0 body=one", "message  type=0 body=two", "item-added ann@host 'ann@host' [Unfiled]",
                     "item-added bob@host 'bob@host' [Unfiled]", "message  type=0 body=three",
                     "item-removing ann@host 'ann@host' [Unfiled]"}),
              seen);
    // bob@host is left: the queued removal took away ann@host alone.
    EXPECT_EQ(1, testling.roster().size());
}

TEST_F(SessionCore, AStanzaBeyondTheStreamsLimitsIsAParserError) {
    logIn();
    // Levels are counted inside the stream: message is 1 and body 2, which fits, while y within x
    // within message is 3. The limit takes effect on a stream already running.
    testling.setMaxDepth(2);
    serve("<message><body>fine</body></message><message><x><y/></x></message>");
    EXPECT_EQ(Lines({"message  type=0 body=fine", "parser-error -2 element deeper than the maximum depth of 2 levels"}),
              take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

// The natural place to drop a connection: the push that fired the signal
// returns without touching the session again.
TEST(SessionDestructionFromSignal, DeletingFromSigDisconnectedIsSafe) {
    // The second text has a stanza before the end of the stream and an element after it in the
    // same push, so bytes are still unread when the session is deleted.
    for (const char* const closing :
         {"</stream:stream>", "<message><body>last</body></message></stream:stream><more/>"}) {
        SCOPED_TRACE(closing);
        Lines sent;
        // A bare pointer, because the slot itself deletes the object while the push is running.
        auto* testling = new Session();
        testling->sigTransmitXML.connect([&](const char* text) { sent.push_back(text); });
        testling->connect("host", Session::Password, "joe", "work", "secret", false, false);
        *testling >> serverHeader;
        bool deleted = false;
        testling->sigDisconnected.connect([&] {
            delete testling;
            deleted = true;
        });
        *testling >> closing;
        EXPECT_TRUE(deleted);
        EXPECT_EQ("</stream:stream>", sent.back());
    }
}

struct DestructionCase {
    const char* name;
    // The flags build on each other: the server's header needs a connect before it, and the login
    // needs both.
    bool connect;
    bool serveHeader;
    bool loggedIn;
    // Whether the destructor is expected to write its line to standard error.
    bool writesLine;
};

class SessionDestruction : public ::testing::TestWithParam<DestructionCase> {};

TEST_P(SessionDestruction, WritesTheLineUnlessDisconnected) {
    const DestructionCase& scenario = GetParam();
    // Declared before the session so that it outlives it: the destructor still sends through the
    // slot that writes here.
    std::vector<std::string> sent;
    auto testling = std::make_unique<Session>();
    testling->sigTransmitXML.connect([&](const char* text) { sent.push_back(text); });
    if (scenario.connect)
        testling->connect("host", Session::Password, "joe", "work", "secret", false, scenario.loggedIn);
    if (scenario.serveHeader) *testling >> serverHeader;
    // j1 is the id of the request that carries the password, so its result completes the login.
    if (scenario.loggedIn) *testling >> "<iq type='result' id='j1'/>";
    // Leaves just what the destructor sends for the comparison below.
    sent.clear();

    testing::internal::CaptureStderr();
    testling.reset();
    std::string written = testing::internal::GetCapturedStderr();

    // Requested is the case that tells the two checks apart: the line is written because a
    // connection was asked for, but no closing tag goes out because the server's header had not
    // arrived.
    EXPECT_EQ(scenario.writesLine ? "Disconnecting in Corvane-Session\n" : "", written);
    EXPECT_EQ(scenario.serveHeader ? Lines({"</stream:stream>"}) : Lines(), sent);
}

INSTANTIATE_TEST_SUITE_P(EachState, SessionDestruction,
                         ::testing::Values(DestructionCase{"Disconnected", false, false, false, false},
                                           DestructionCase{"Requested", true, false, false, true},
                                           DestructionCase{"Started", true, true, false, true},
                                           DestructionCase{"Connected", true, true, true, true}),
                         [](const ::testing::TestParamInfo<DestructionCase>& test) { return test.param.name; });

TEST(SessionDestructionFailure, SwallowsAnExceptionOfASlot) {
    auto testling = std::make_unique<Session>();
    testling->connect("host", Session::Password, "joe", "work", "secret", false, false);
    *testling >> serverHeader;
    // Connected after the client's header was sent, so that the slot first throws at the closing
    // tag from the destructor.
    testling->sigTransmitXML.connect([](const char*) { throw 1; });
    testing::internal::CaptureStderr();
    // A destructor is noexcept by default, so an exception leaving it would end the whole test
    // program and not just fail this check.
    EXPECT_NO_THROW(testling.reset());
    // Ends the capture and drops the line the destructor wrote.
    testing::internal::GetCapturedStderr();
}

// A whole session, played with the server's bytes in different pieces.
class SessionTranscriptCore : public test::SessionTranscript {};

TEST_P(SessionTranscriptCore, LoginRosterPresenceMessageAndClose) {
    testling.connect("host", Session::Automatic, "joe", "work", "secret", false, true);
    // The script is fixed in advance, so its ids must foresee the session's: j0 asks for the login
    // methods, j1 logs in and j2 asks for the roster. One more request from the session would
    // shift them.
    serve(std::string(serverHeader) +
          "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><username/><password/><digest/>"
          "<resource/></query></iq>"
          "<iq type='result' id='j1'/>"
          "<iq type='result' id='j2'><query xmlns='jabber:iq:roster'>"
          "<item jid='ann@host' subscription='both'><group>Friends</group></item></query></iq>"
          "<presence from='ann@host/a'><priority>2</priority></presence>\n"
          "<message from='ann@host/a' type='chat'><body>a &amp; b</body>"
          "<x xmlns='jabber:x:delay' stamp='20020304T05:06:07'/></message>"
          "<iq type='get' id='v1' from='host'><query xmlns='jabber:iq:version'/></iq>"
          "</stream:stream>");
    // Automatic picks the digest although a password is offered too. The digest depends on the
    // stream id and the password, so changing either in the script needs a new value here. The
    // result of j1 and the version query leave no "iq" line, unlike the results of j0 and j2.
    EXPECT_EQ(concat(out(test::clientHeader),
                     {"out <iq id='j0' type='get'><query xmlns='jabber:iq:auth'><username>joe</username></query></iq>",
                      "out <iq id='j1' type='set'><query xmlns='jabber:iq:auth'><username>joe</username>"
                      "<resource>work</resource><digest>3d1121b21f6287dc58010ebe9a95fa84ee2483d4</digest></query></iq>",
                      "iq <iq id='j0' type='result'><query xmlns='jabber:iq:auth'><username/><password/><digest/>"
                      "<resource/></query></iq>",
                      "connected s1", "out <iq id='j2' type='get'><query xmlns='jabber:iq:roster'/></iq>",
                      "item-added ann@host 'ann@host' [Friends]", "refresh",
                      "roster <query xmlns='jabber:iq:roster'><item jid='ann@host' subscription='both'>"
                      "<group>Friends</group></item></query>",
                      "iq <iq id='j2' type='result'><query xmlns='jabber:iq:roster'><item jid='ann@host' "
                      "subscription='both'><group>Friends</group></item></query></iq>",
                      "item-presence ann@host online previous=5",
                      "presence <presence from='ann@host/a'><priority>2</priority></presence> previous=5",
                      "message ann@host/a type=2 body=a & b",
                      "packet <iq id='v1' to='host' type='result'><query xmlns='jabber:iq:version'><name></name>"
                      "<version> (powered by corvane " CORVANE_VERSION ")</version><os></os></query></iq>",
                      "out <iq id='v1' to='host' type='result'><query xmlns='jabber:iq:version'><name></name>"
                      "<version> (powered by corvane " CORVANE_VERSION ")</version><os></os></query></iq>",
                      "refresh", "out </stream:stream>", "disconnected"}),
              take());
}

TEST_P(SessionTranscriptCore, RegistrationZeroKnowledgePushesAndAParserError) {
    testling.connect("host", Session::ZeroKnowledge, "joe", "work", "secret", true, true);
    serve(std::string(serverHeader) +
          "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><token>tok</token><sequence>0</sequence>"
          "</query></iq>"
          "<iq type='result' id='j1'/>"
          "<iq type='result' id='j2'><query xmlns='jabber:iq:auth'><token>tok</token><sequence>2</sequence>"
          "</query></iq>"
          "<iq type='result' id='j3'/>"
          "<iq type='set' id='push1'><query xmlns='jabber:iq:roster'><item jid='gw/registered'/></query></iq>"
          "<presence from='ann@host' type='subscribe'/>"
          "<stream:error><conflict/></stream:error>"
          "<&");
    // The first answer, with sequence 0, leads to no hash: the account is registered with j1
    // first, and the session then asks again with j2 before it sends the hash in j3. The roster
    // push is answered before its "iq" line. After the stream error the session closes without
    // waiting for the server's closing tag, and the malformed end of the script is still reported
    // after "disconnected".
    EXPECT_EQ(
        concat(out(test::clientHeader),
               {"out <iq id='j0' type='get'><query xmlns='jabber:iq:auth'><username>joe</username></query></iq>",
                "out <iq id='j1' type='set'><query xmlns='jabber:iq:register'><username>joe</username>"
                "<resource>work</resource><password>secret</password></query></iq>",
                "iq <iq id='j0' type='result'><query xmlns='jabber:iq:auth'><token>tok</token>"
                "<sequence>0</sequence></query></iq>",
                "out <iq id='j2' type='get'><query xmlns='jabber:iq:auth'><username>joe</username></query></iq>",
                "out <iq id='j3' type='set'><query xmlns='jabber:iq:auth'><username>joe</username>"
                "<resource>work</resource><hash>11656ad30b3f7269b5c1133c8a50645f23b345ce</hash></query></iq>",
                "iq <iq id='j2' type='result'><query xmlns='jabber:iq:auth'><token>tok</token>"
                "<sequence>2</sequence></query></iq>",
                "connected s1",
                "out <iq id='j4' type='get'><query xmlns='jabber:iq:roster'/></iq>",
                "item-added gw/registered 'gw/registered' [Agents]",
                "refresh",
                "roster <query xmlns='jabber:iq:roster'><item jid='gw/registered'/></query>",
                "packet <iq id='push1' type='result'/>",
                "out <iq id='push1' type='result'/>",
                "iq <iq id='push1' type='set'><query xmlns='jabber:iq:roster'><item jid='gw/registered'/></query></iq>",
                "presence-request <presence from='ann@host' type='subscribe'/>",
                "stream-error conflict ",
                "other <stream:error><conflict/></stream:error>",
                "refresh",
                "out </stream:stream>",
                "disconnected",
                "parser-error 4 not well-formed (invalid token)"}),
        take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

// With small pieces, tags and entities are cut in the middle; the log must come out the same as
// for the other sizes.
INSTANTIATE_TEST_SUITE_P(Pieces, SessionTranscriptCore,
                         ::testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{7}), test::PieceSizeName());

}  // namespace
