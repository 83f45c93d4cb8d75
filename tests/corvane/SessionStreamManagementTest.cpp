/*
 * Checks how a Session counts, acknowledges and resends stanzas under XMPP stream management, from
 * enabling it to a resumed, refused or broken stream. The fixture's helpers build on one another:
 * offer() logs in, enable() binds and turns the feature on, loseWithTwoWaiting() then cuts the
 * connection with two messages unacknowledged, and reconnect() logs in again on the same session.
 * Signals and sent text land in one log, so the comparisons also fix their order; outAndTold()
 * reads it without the lines that don't matter here. The counts include the roster request, the
 * first stanza the session sends after asking to enable the feature.
 */
#include <corvane/Session.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/XmppServer.h"

using corvane::Session;
using corvane::StreamManagement;
using test::features;
using Lines = std::vector<std::string>;

namespace {

const std::string smFeature = "<sm xmlns='urn:xmpp:sm:3'/>";
const std::string bindRequest =
    "out <iq id='j0' type='set'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>work</resource></bind></iq>";
const char* const enableRequest = "out <enable resume='true' xmlns='urn:xmpp:sm:3'/>";
const char* const enabled = "<enabled id='sm1' max='300' resume='true' xmlns='urn:xmpp:sm:3'/>";
const char* const ackRequest = "out <r xmlns='urn:xmpp:sm:3'/>";
const char* const closing = "out </stream:stream>";

// Tests that expect the bare stanza in an "unacknowledged" line cut off "out " with substr(4).
std::string rosterRequest(const char* id) {
    return std::string("out <iq id='") + id + "' type='get'><query xmlns='jabber:iq:roster'/></iq>";
}
std::string message(int n) {
    return "<message to='bob@host' id='m" + std::to_string(n) + "'><body>" + std::to_string(n) + "</body></message>";
}
std::string sent(int n) { return "out " + message(n); }
std::string ack(int h) { return "<a h='" + std::to_string(h) + "' xmlns='urn:xmpp:sm:3'/>"; }
std::string answer(int h) { return "out " + ack(h); }

// There is no default label, so a compiler can warn when an Outcome is added; "?" is for a value
// outside the enumeration.
const char* outcomeName(StreamManagement::Outcome outcome) {
    switch (outcome) {
        case StreamManagement::Outcome::Enabled:
            return "Enabled";
        case StreamManagement::Outcome::Resumed:
            return "Resumed";
        case StreamManagement::Outcome::ResumeFailed:
            return "ResumeFailed";
        case StreamManagement::Outcome::Refused:
            return "Refused";
    }
    return "?";
}

// The XMPP 1.0 fixture with stream management's signals and the typed end
// logged too: "sm Outcome", "unacknowledged text | text ..." and endLine's.
class SessionStreamManagement : public test::XmppFixture, public ::testing::WithParamInterface<std::size_t> {
protected:
    SessionStreamManagement() {
        // googletest sets the parameter before it constructs the fixture, so it can be read here.
        chunk = GetParam();
        testling.sigEnded.connect([this](const corvane::Ending& ending) { log.push_back(test::endLine(ending)); });
        testling.sigStreamManagement.connect(
            [this](StreamManagement::Outcome outcome) { log.push_back(std::string("sm ") + outcomeName(outcome)); });
        testling.sigUnacknowledged.connect([this](const std::vector<std::string>& stanzas) {
            std::string line = "unacknowledged";
            // 14 is the length of "unacknowledged": while the line is no longer than that, the
            // stanza is the first and follows a space; later ones follow " | ".
            for (const std::string& stanza : stanzas) line += (line.size() > 14 ? " | " : " ") + stanza;
            log.push_back(line);
        });
    }

    // Authenticated, the server offers binding and stream management.
    void offer() {
        authenticate();
        serve(features(test::bindFeature + smFeature));
    }
    // offer(), bound as user@host/work and enabled with resumption as
    // stream sm1: the roster request j1 is the first stanza counted; the
    // log is emptied.
    void enable() {
        offer();
        // The bind request has the id j0 only while no id has been used before, so enable() has to
        // be the first login of a test.
        serve(test::bound("j0", "user@host/work"));
        serve(enabled);
        log.clear();
    }
    // Passed as plain text and not as a packet; once stream management is on, the session counts
    // and keeps it like its own stanzas.
    void send(int n) { testling << message(n).c_str(); }
    // Only what the session sent, in order, and what it told.
    Lines outAndTold() {
        Lines kept;
        // rfind(text, 0) looks at position 0 alone, so these are tests for a prefix. Lines for
        // received messages stay in, and the log is empty afterwards.
        for (const std::string& line : take())
            if (line.rfind("other ", 0) != 0 && line.rfind("iq ", 0) != 0 && line.rfind("refresh", 0) != 0)
                kept.push_back(line);
        return kept;
    }
    // After enable(), two messages; the server acknowledges the roster
    // request; the connection breaks; the log is emptied.
    void loseWithTwoWaiting() {
        enable();
        send(1);
        send(2);
        // The session has sent three counted stanzas: the roster request, message 1 and message 2.
        // The count of 1 covers the roster request and leaves the two messages.
        serve(ack(1));
        testling.connectionLost("reset by peer");
        log.clear();
    }
    // The new connection's login up to the features after SASL.
    void reconnect(const std::string& offered) {
        authenticate();
        serve(features(offered));
    }
};

TEST_P(SessionStreamManagement, EnabledWithResumptionAfterBindingBeforeConnected) {
    offer();
    EXPECT_EQ(bindRequest, outAndTold().at(0));
    serve(test::bound("j0", "user@host/work"));
    // The enable request goes out before the roster request. The other way round, the roster
    // request would not be counted and the totals in the other tests would be off by one.
    EXPECT_EQ(Lines({enableRequest, "connected s3", rosterRequest("j1")}), outAndTold());
    serve(enabled);
    EXPECT_EQ(Lines({"sm Enabled"}), outAndTold());
    const StreamManagement::State& state = testling.getStreamManagementState();
    EXPECT_EQ("sm1", state.id);
    EXPECT_EQ("user@host/work", state.jid);
    EXPECT_TRUE(state.canResume());
    EXPECT_EQ(300u, state.maxSeconds);
    EXPECT_EQ(1u, state.unacknowledged.size());
}

TEST_P(SessionStreamManagement, NotEnabledUnlessOfferedAndOn) {
    authenticate();
    serve(features(test::bindFeature));
    serve(test::bound("j0", "user@host/work"));
    EXPECT_EQ(Lines({bindRequest, "connected s3", rosterRequest("j1")}), outAndTold());

    testling.disconnect();
    StreamManagement::Settings off;
    off.enabled = false;
    testling.setStreamManagement(off);
    // The feature is offered this time, but switched off in the settings. The ids go on from the
    // first login, hence j2 and j3 below and not the bindRequest constant.
    offer();
    serve(test::bound("j2", "user@host/work"));
    EXPECT_EQ(Lines({"out <iq id='j2' type='set'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>work"
                     "</resource></bind></iq>",
                     "connected s3", rosterRequest("j3")}),
              outAndTold());
    EXPECT_FALSE(testling.getStreamManagementState().canResume());
}

TEST_P(SessionStreamManagement, LegacyLoginNeverEnables) {
    testling.connect("host", Session::Digest, "user", "work", "pencil", false, true);
    // The server offers the feature, but the login chosen is the older Digest one, which binds no
    // resource. The result for j1 completes it.
    serve(test::xmppServerHeader("s1") + features(smFeature + test::bindFeature));
    serve("<iq type='result' id='j1'/>");
    EXPECT_EQ(Session::Connected, testling.getConnState());
    for (const std::string& line : take())
        EXPECT_FALSE(line.rfind("out ", 0) == 0 && line.find("urn:xmpp:sm:3") != std::string::npos) << line;
    send(1);
    EXPECT_EQ(Lines({sent(1)}), outAndTold());
    EXPECT_TRUE(testling.getStreamManagementState().unacknowledged.empty());
}

TEST_P(SessionStreamManagement, CountsEveryStanzaHandledAndAnswersRequests) {
    enable();
    serve("<iq type='result' id='j1'><query xmlns='jabber:iq:roster'/></iq>");
    serve("<message from='bob@host/a'><body>hi</body></message><presence from='bob@host/a'/>");
    // The iq, the message and the presence make three; this request and the enabled element before
    // it are no stanzas and don't count.
    serve("<r xmlns='urn:xmpp:sm:3'/>");
    const Lines lines = outAndTold();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(answer(3), lines.back());
}

TEST_P(SessionStreamManagement, AsksForTheCountAfterFiveStanzasAndDropsWhatIsAcknowledged) {
    enable();
    send(1);
    send(2);
    send(3);
    send(4);
    // The roster request from enable() is the first stanza, so message 4 is the fifth and brings
    // the request.
    EXPECT_EQ(Lines({sent(1), sent(2), sent(3), sent(4), ackRequest}), outAndTold());
    // A count of 3 covers the roster request, message 1 and message 2; messages 3 and 4 stay in
    // the queue.
    serve(ack(3));
    ASSERT_EQ(2u, testling.getStreamManagementState().unacknowledged.size());
    EXPECT_EQ(message(3), testling.getStreamManagementState().unacknowledged.front());
}

TEST_P(SessionStreamManagement, IdleAcknowledgementRequestByTheApplicationsClock) {
    enable();
    send(1);
    // The first tick starts the wait: 5999 is 4999 after it and too early, 6000 is 5000 after it
    // and brings the request. The time comes from the caller.
    testling.streamManagementTick(1000);
    testling.streamManagementTick(5999);
    EXPECT_EQ(Lines({sent(1)}), outAndTold());
    testling.streamManagementTick(6000);
    EXPECT_EQ(Lines({ackRequest}), outAndTold());
}

TEST_P(SessionStreamManagement, ResumesALostStreamWithoutBindingAndResendsInOrder) {
    loseWithTwoWaiting();
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
    reconnect(test::bindFeature + smFeature);
    // h is 0 because the server sent no stanza after enabling; previd is the id from the enabled
    // element. No bind request goes out although binding is offered.
    EXPECT_EQ(Lines({"out <resume h='0' previd='sm1' xmlns='urn:xmpp:sm:3'/>"}), outAndTold());
    // The 2 covers the roster request and message 1, so message 2 alone is sent again. With h='1'
    // both messages would be, as in SavedStateResumesAfterARestart.
    serve("<resumed h='2' previd='sm1' xmlns='urn:xmpp:sm:3'/>");
    EXPECT_EQ(Lines({sent(2), ackRequest, "sm Resumed"}), outAndTold());
    EXPECT_EQ(Session::Connected, testling.getConnState());
    EXPECT_EQ("user@host/work", testling.getLocalJID());

    // The stream goes on: the server's stanzas reach the application and are
    // counted where the old stream left off.
    serve("<message from='bob@host/a'><body>again</body></message><r xmlns='urn:xmpp:sm:3'/>");
    // The received count stood at 0 when the connection broke, so the first message after the
    // resumption makes it 1.
    EXPECT_EQ(Lines({"message bob@host/a type=0 body=again", answer(1)}), outAndTold());
}

// What the application sends while the connection is down waits for the
// resumption, behind what the server had not acknowledged.
TEST_P(SessionStreamManagement, StanzasSentWhileLostGoOutWhenResumed) {
    loseWithTwoWaiting();
    send(3);
    EXPECT_EQ(Lines(), outAndTold());
    reconnect(test::bindFeature + smFeature);
    take();
    serve("<resumed h='2' previd='sm1' xmlns='urn:xmpp:sm:3'/>");
    EXPECT_EQ(Lines({sent(2), sent(3), ackRequest, "sm Resumed"}), outAndTold());
}

TEST_P(SessionStreamManagement, StanzasSentWhileLostAreHandedBackWhenResumptionFails) {
    loseWithTwoWaiting();
    send(3);
    reconnect(test::bindFeature + smFeature);
    take();
    // Without an h the server says nothing about what it handled, so the whole queue is handed
    // back, including message 3, which never went out.
    serve("<failed xmlns='urn:xmpp:sm:3'><item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></failed>");
    const Lines told = outAndTold();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ("unacknowledged " + message(1) + " | " + message(2) + " | " + message(3), told.front());
}

TEST_P(SessionStreamManagement, ConnectionLostIsTheTypedEnd) {
    enable();
    testling.connectionLost("reset by peer");
    // The roster request is still unacknowledged, yet it isn't handed back: after a lost
    // connection the queue is kept for a resumption.
    EXPECT_EQ(Lines({"ended 13 [] [reset by peer] 0"}), outAndTold());
    serve("<message from='bob@host/a'><body>late</body></message>");
    EXPECT_EQ(Lines(), outAndTold());
}

TEST_P(SessionStreamManagement, RefusedResumptionHandsBackThenLogsInAfresh) {
    loseWithTwoWaiting();
    reconnect(test::bindFeature + smFeature);
    take();
    serve("<failed h='1' xmlns='urn:xmpp:sm:3'><item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></failed>");
    // The stanzas are handed back before the new bind request, so the application learns what was
    // left over before the fresh login is complete. The first login used j0 and j1, so binding
    // takes j2.
    EXPECT_EQ(Lines({"unacknowledged " + message(1) + " | " + message(2), "sm ResumeFailed",
                     "out <iq id='j2' type='set'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>work"
                     "</resource></bind></iq>"}),
              outAndTold());
    serve(test::bound("j2", "user@host/work"));
    EXPECT_EQ(Lines({enableRequest, "connected s3", rosterRequest("j3")}), outAndTold());
}

TEST_P(SessionStreamManagement, ServerNoLongerOfferingItHandsBackThenBinds) {
    loseWithTwoWaiting();
    // Without the feature in the offer no resume request is sent; the queue is handed back at once
    // and the login goes on with binding.
    reconnect(test::bindFeature);
    EXPECT_EQ(Lines({"unacknowledged " + message(1) + " | " + message(2), "sm ResumeFailed",
                     "out <iq id='j2' type='set'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>work"
                     "</resource></bind></iq>"}),
              outAndTold());
}

TEST_P(SessionStreamManagement, SavedStateResumesAfterARestart) {
    loseWithTwoWaiting();
    // Has to be taken before the state is replaced below, since that empties the queue.
    const std::string saved = testling.getStreamManagementState().save();
    // A state of nothing in its place, as a new process has: the stanzas
    // of the replaced one are handed back.
    ASSERT_TRUE(testling.setStreamManagementState(StreamManagement::State()));
    EXPECT_EQ(Lines({"unacknowledged " + message(1) + " | " + message(2)}), outAndTold());

    StreamManagement::State restored;
    ASSERT_TRUE(restored.restore(saved));
    ASSERT_TRUE(testling.setStreamManagementState(restored));
    reconnect(test::bindFeature + smFeature);
    take();
    serve("<resumed h='1' previd='sm1' xmlns='urn:xmpp:sm:3'/>");
    EXPECT_EQ(Lines({sent(1), sent(2), ackRequest, "sm Resumed"}), outAndTold());
}

TEST_P(SessionStreamManagement, StateOfAnotherAccountIsNotResumed) {
    loseWithTwoWaiting();
    StreamManagement::State other = testling.getStreamManagementState();
    other.jid = "mallory@host/work";
    testling.setStreamManagementState(other);
    // Drops what replacing the state reported, so the line checked below comes from the new login.
    take();
    reconnect(test::bindFeature + smFeature);
    EXPECT_EQ("unacknowledged " + message(1) + " | " + message(2), outAndTold().at(0));
}

TEST_P(SessionStreamManagement, DisconnectAsksForTheCountAndHandsBackWhatItLeaves) {
    enable();
    send(1);
    testling.disconnect();
    EXPECT_EQ(Lines({sent(1), ackRequest, closing, "ended 12 [] [] 0"}), outAndTold());
    // The session keeps reading after its own closing tag: the late count still removes the roster
    // request, and handing back waits for the server's end of the stream.
    serve(ack(1) + "</stream:stream>");
    EXPECT_EQ(Lines({"unacknowledged " + message(1), "disconnected"}), outAndTold());
}

TEST_P(SessionStreamManagement, ServerClosingHandsBack) {
    enable();
    send(1);
    take();
    serve("</stream:stream>");
    EXPECT_EQ(Lines({closing, "unacknowledged " + rosterRequest("j1").substr(4) + " | " + message(1), "disconnected",
                     "ended 11 [] [] 0"}),
              outAndTold());
}

TEST_P(SessionStreamManagement, UnacknowledgedQueueCrossingItsLimitEndsTheStream) {
    StreamManagement::Settings settings;
    settings.maxUnackedStanzas = 2;
    testling.setStreamManagement(settings);
    enable();
    send(1);
    send(2);
    // Two stanzas may wait: the roster request with 61 bytes and message 1 with 55, together the
    // 116 bytes of the report. Message 2 would be the third, so it isn't sent, but it is handed
    // back with the others.
    EXPECT_EQ(
        Lines({sent(1), "unacknowledged " + rosterRequest("j1").substr(4) + " | " + message(1) + " | " + message(2),
               closing, "ended 10 [] [the server left 2 stanzas (116 bytes) unacknowledged] 0"}),
        outAndTold());
    send(3);
    EXPECT_EQ(Lines(), outAndTold());
}

const std::string streamsNs = "xmlns='urn:ietf:params:xml:ns:xmpp-streams'";

TEST_P(SessionStreamManagement, CountOfMoreThanWasSentIsAStreamError) {
    enable();
    send(1);
    take();
    // The session has sent two stanzas, the roster request and message 1, so a count of 3 is
    // impossible and ends the stream.
    serve(ack(3));
    EXPECT_EQ(Lines({"out <stream:error><undefined-condition " + streamsNs +
                         "/><handled-count-too-high h='3' send-count='2' xmlns='urn:xmpp:sm:3'/><text " + streamsNs +
                         ">the server acknowledged 3 stanzas, but 2 were sent</text></stream:error>",
                     "unacknowledged " + rosterRequest("j1").substr(4) + " | " + message(1), closing,
                     "ended 9 [handled-count-too-high] [the server acknowledged 3 stanzas, but 2 were sent] 0"}),
              outAndTold());
}

TEST_P(SessionStreamManagement, AcknowledgementBeforeEnabledIsAStreamError) {
    offer();
    serve(test::bound("j0", "user@host/work"));
    take();
    // The enable request is out but unanswered. The roster request sent after it is already kept,
    // which is why it is handed back.
    serve(ack(1));
    const Lines lines = outAndTold();
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(0u, lines[0].find("out <stream:error><undefined-condition"));
    EXPECT_EQ("unacknowledged " + rosterRequest("j1").substr(4), lines[1]);
    EXPECT_EQ(closing, lines[2]);
    EXPECT_EQ("ended 9 [undefined-condition] [the server acknowledged stanzas before stream management was on] 0",
              lines[3]);
}

TEST_P(SessionStreamManagement, ResumptionOfAnotherStreamEndsTheLogin) {
    loseWithTwoWaiting();
    reconnect(test::bindFeature + smFeature);
    take();
    serve("<resumed h='1' previd='sm2' xmlns='urn:xmpp:sm:3'/>");
    // The quotes are escaped in the text for the server and plain in the signals. Since the login
    // was still under way, an auth-error is reported before the end.
    EXPECT_EQ(Lines({"out <stream:error><undefined-condition " + streamsNs + "/><text " + streamsNs +
                         ">the server resumed stream &apos;sm2&apos; instead of &apos;sm1&apos;</text></stream:error>",
                     "unacknowledged " + message(1) + " | " + message(2), closing,
                     "auth-error -1 stream management: the server resumed stream 'sm2' instead of 'sm1'",
                     "ended 9 [undefined-condition] [the server resumed stream 'sm2' instead of 'sm1'] 0"}),
              outAndTold());
}

INSTANTIATE_TEST_SUITE_P(Chunks, SessionStreamManagement, ::testing::Values(0, 1, 7));

}  // namespace
