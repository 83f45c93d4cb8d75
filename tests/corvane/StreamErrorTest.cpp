/*
 * Feeds stream errors to a client session and to a component session and compares what they signal
 * and send with an expected list of lines, so the order of events is tested along with their
 * content. A typical case opens a stream or logs in, serves the server's bytes, then calls take(),
 * which returns the log and empties it for the next check. Opening leaves no lines behind, so the
 * first expected line is the error's own. Slots on sigStreamError record the state in the middle
 * of the signal or call back into the session from there.
 */
#include <corvane/ComponentSession.h>
#include <corvane/Session.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/SessionFixture.h"
#include "support/CaseName.h"

using corvane::ComponentSession;
using corvane::Session;
using test::concat;
using test::out;
using Lines = std::vector<std::string>;

namespace {

// Used both as input and as the expected text of the element the session passes on, so the quotes
// and attribute order here have to match what the session writes out.
const char* const hostUnknown =
    "<stream:error><host-unknown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
    "<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>This server does not serve other.example</text>"
    "</stream:error>";
// A signal line is the condition, a space, then the text. An error without a text therefore leaves
// a trailing space, as in "stream-error policy-violation ".
const char* const hostUnknownSignal = "stream-error host-unknown This server does not serve other.example";
const char* const authGet =
    "<iq id='j0' type='get'><query xmlns='jabber:iq:auth'><username>joe</username></query></iq>";

// What follows a stream error on a stream the client still holds open.
Lines endsTheStream(const std::string& error) {
    // The element is passed on before the stream ends, and the closing tag goes out before
    // "disconnected". A case where the client has already sent its closing tag spells out its own
    // list instead.
    return {"other " + error, "refresh", "out </stream:stream>", "disconnected"};
}

// Every scenario runs with the server's bytes pushed whole, byte by byte and
// in pieces of seven.
class ClientStreamError : public test::SessionTranscript {
protected:
    // Logs the state as seen inside the signal: 2, 3 or 4 on an open stream, depending on how far
    // the login has come. That shows the error is reported before the session becomes
    // Disconnected. The line follows the "stream-error" line, so the fixture's own slot runs
    // first.
    ClientStreamError() {
        testling.sigStreamError.connect([this](const std::string&, const std::string&) {
            log.push_back("state " + std::to_string(testling.getConnState()));
        });
    }
};

// With Automatic the client has asked for the login methods (j0) and waits for the offer, so no
// password has gone out when the error arrives.
TEST_P(ClientStreamError, BeforeTheLoginAnswerEndsTheStreamAndNoPasswordFollows) {
    open(Session::Automatic);
    serve(hostUnknown);
    EXPECT_EQ(concat({hostUnknownSignal, "state 2"}, endsTheStream(hostUnknown)), take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());

    // The offer arriving late chooses nothing, and the server's closing tag
    // fires nothing more.
    const std::string offer = "<iq id='j0' type='result'><query xmlns='jabber:iq:auth'><password/></query></iq>";
    // The offer answers j0 and would normally make the client pick a method. Here it shows up only
    // as a plain "iq" line, with no "out" line after it.
    serve(offer + "</stream:stream>");
    EXPECT_EQ(Lines({"iq " + offer}), take());
}

// The password request j1 is already sent. Its late result leaves no line at all, not even "iq",
// and the state stays Disconnected.
TEST_P(ClientStreamError, AfterTheCredentialALateLoginResultIsIgnored) {
    open(Session::Password);
    serve(hostUnknown);
    EXPECT_EQ(concat({hostUnknownSignal, "state 3"}, endsTheStream(hostUnknown)), take());
    serve("<iq type='result' id='j1'/></stream:stream>");
    EXPECT_EQ(Lines(), take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

TEST_P(ClientStreamError, DuringRegistrationNoLoginFollows) {
    open(Session::Password, true);
    const std::string error =
        "<stream:error><policy-violation xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>";
    serve(error);
    EXPECT_EQ(concat({"stream-error policy-violation ", "state 3"}, endsTheStream(error)), take());
    // A success for j1 that arrives after the error must not send the login that would follow a
    // registration.
    serve("<iq type='result' id='j1'/></stream:stream>");
    EXPECT_EQ(Lines(), take());
}

TEST_P(ClientStreamError, AfterLoginEmptiesTheStores) {
    logIn();
    // One roster item and one presence, so that both stores hold something the error has to clear.
    // The take() below discards the lines these cause.
    serve(
        "<iq type='result' id='j2'><query xmlns='jabber:iq:roster'><item jid='ann@host'/></query></iq>"
        "<presence from='bob@host/a'/>");
    take();
    const std::string error =
        "<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
        "<text xml:lang='en' xmlns='urn:ietf:params:xml:ns:xmpp-streams'>Replaced by new connection</text>"
        "</stream:error>";
    // The closing tag comes in the same bytes as the error, yet the expected list holds a single
    // "disconnected": the error has already ended the stream.
    serve(error + "</stream:stream>");
    EXPECT_EQ(concat({"stream-error conflict Replaced by new connection", "state 4"}, endsTheStream(error)), take());
    EXPECT_EQ(0, testling.roster().size());
    EXPECT_FALSE(testling.presenceDB().contains("bob@host"));
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

TEST_P(ClientStreamError, AfterTheApplicationClosedItsStreamNoSecondClosingTag) {
    // disconnect() sends the closing tag at once, but "disconnected" is logged only after the
    // error has come in. The slot already sees state 0 by then.
    logIn();
    testling.disconnect();
    EXPECT_EQ(out({"</stream:stream>"}), take());
    serve(std::string(hostUnknown) + "</stream:stream>");
    EXPECT_EQ(Lines({hostUnknownSignal, "state 0", "other " + std::string(hostUnknown), "refresh", "disconnected"}),
              take());
}

// Three older shapes: a condition element without a namespace, bare text, and an error element
// that declares the streams namespace itself. Bare text becomes the condition and leaves the text
// empty, hence "stream-error Disconnected " with its trailing space.
TEST_P(ClientStreamError, OldServersNameTheConditionByAnElementOrByText) {
    const struct {
        const char* error;
        const char* signal;
    } cases[] = {
        {"<stream:error><conflict/></stream:error>", "stream-error conflict "},
        {"<stream:error>Disconnected</stream:error>", "stream-error Disconnected "},
        {"<error xmlns='http://etherx.jabber.org/streams'><host-gone xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
         "</error>",
         "stream-error host-gone "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // The same session is opened again in each round, which works because the previous error
        // left it disconnected.
        open(Session::Password, false, false);
        serve(c.error);
        EXPECT_EQ(concat({c.signal, "state 2"}, endsTheStream(c.error)), take());
    }
}

TEST_P(ClientStreamError, PathQueriesSeeItBeforeTheStreamEnds) {
    open(Session::Password, false, false);
    // The "query" line lands between "other" and "refresh": a registered path still receives the
    // error element while the stream is open.
    testling.registerXPath(
        "[name()='stream:error']", [this](const orlix::Element&) { log.push_back("query"); }, true);
    serve(hostUnknown);
    EXPECT_EQ(Lines({hostUnknownSignal, "state 2", "other " + std::string(hostUnknown), "query", "refresh",
                     "out </stream:stream>", "disconnected"}),
              take());
}

// The expected lists are the same for each piece size, so no case may depend on where the bytes
// are split.
INSTANTIATE_TEST_SUITE_P(Pieces, ClientStreamError, ::testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{7}),
                         test::PieceSizeName());

// Runs without piece sizes and without the state-logging slot, so the expected lists here have no
// "state" line.
class ClientStreamErrorSlots : public test::SessionFixture {};

TEST_F(ClientStreamErrorSlots, AConnectOnTheDyingStreamStartsNoLogin) {
    open(Session::Password, false, false);
    testling.sigStreamError.connect([this](const std::string&, const std::string&) {
        // connect() is called while the old stream is still open. The log shows no new header and
        // no login request, only the usual end of the old stream.
        testling.connect("host", Session::Password, "joe", "work", "secret", false, true);
    });
    serve(hostUnknown);
    EXPECT_EQ(concat({hostUnknownSignal}, endsTheStream(hostUnknown)), take());
}

TEST_F(ClientStreamErrorSlots, ReconnectingFromTheSignalStartsAStreamTheErrorDoesNotEnd) {
    open(Session::Password, false, false);
    testling.sigStreamError.connect([this](const std::string&, const std::string&) {
        // Disconnecting first is what lets connect() take effect here; the case above leaves it
        // out and gets no new stream.
        testling.disconnect();
        testling.connect("host", Session::Password, "joe", "work", "secret", false, true);
    });
    serve(hostUnknown);
    // The old closing tag and the new header both go out inside the signal. The error element is
    // still passed on afterwards, but no "refresh", closing tag or "disconnected" follows, since
    // those would hit the new stream.
    EXPECT_EQ(concat(concat({hostUnknownSignal, "out </stream:stream>"}, out(test::clientHeader)),
                     {"other " + std::string(hostUnknown)}),
              take());
    EXPECT_EQ(Session::Connecting, testling.getConnState());

    // Answering the new header shows that the new stream works: the login starts afresh with ids
    // j0 and j1.
    serve(test::serverHeader);
    EXPECT_EQ(out({authGet,
                   "<iq id='j1' type='set'><query xmlns='jabber:iq:auth'><username>joe</username>"
                   "<resource>work</resource><password>secret</password></query></iq>"}),
              take());
}

// The exception passes out of the push. The element is not passed on and the state stays
// Connected, so the server's closing tag is left to do the clean-up.
TEST_F(ClientStreamErrorSlots, AThrowingSlotLeavesTheEndToTheClosingTag) {
    logIn();
    testling.sigStreamError.connect([](const std::string&, const std::string&) { throw 42; });
    EXPECT_THROW(serve(hostUnknown), int);
    EXPECT_EQ(Lines({hostUnknownSignal}), take());
    EXPECT_EQ(Session::Connected, testling.getConnState());
    serve("</stream:stream>");
    EXPECT_EQ(Lines({"refresh", "out </stream:stream>", "disconnected"}), take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

// The component session, played by a scripted server.
class ComponentStreamError : public ::testing::TestWithParam<std::size_t> {
protected:
    // The state is logged within the signal line itself. With an empty text two spaces meet, as in
    // "not-authorized  state 1".
    ComponentStreamError() {
        testling.sigTransmitXML.connect([this](const char* text) { log.push_back(std::string("out ") + text); });
        testling.sigConnected.connect([this] { log.push_back("connected"); });
        testling.sigStreamError.connect([this](const std::string& condition, const std::string& text) {
            log.push_back("stream-error " + condition + " " + text + " state " + std::to_string(testling.getState()));
        });
        // The queries log the elements as they are handed out, which places them relative to the
        // signal and the closing tag.
        for (const char* query : {"/handshake", "[name()='stream:error']"})
            testling.registerXPath(
                query, [this](const orlix::Element& element) { log.push_back("query " + element.toString()); });
    }

    // Ends a session that a case left open while the log still exists for its slots to write to.
    ~ComponentStreamError() override {
        if (testling.getState() != ComponentSession::Disconnected) testling.disconnect();
    }

    void serve(const std::string& bytes) {
        // Size 0 means one push of everything. With size 7, 20 bytes go in as 7, 7 and 6, because
        // substr() clips the last piece. Empty input skips the loop, so a chunk of 0 cannot make
        // it spin.
        const std::size_t chunk = GetParam() == 0 ? bytes.size() : GetParam();
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            const std::string piece = bytes.substr(at, chunk);
            testling.push(piece.data(), static_cast<int>(piece.size()));
        }
    }

    // connect() and the server's header (answered with the handshake); the
    // log is emptied.
    void open() {
        testling.connect("localhost", "comp.example", "secret");
        serve(
            "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:component:accept' "
            "from='comp.example' id='abc'>");
        log.clear();
    }

    Lines take() {
        Lines taken;
        taken.swap(log);
        return taken;
    }

    // Declared before the session and so destroyed after it: the slots refer to this log.
    Lines log;
    ComponentSession testling;
};

TEST_P(ComponentStreamError, DuringTheHandshakeEndsTheStreamAndALateHandshakeConnectsNothing) {
    open();
    const std::string error =
        "<stream:error><not-authorized xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
        "</stream:error>";
    serve(error);
    EXPECT_EQ(Lines({"stream-error not-authorized  state 1", "query " + error, "out </stream:stream>"}), take());
    EXPECT_EQ(ComponentSession::Disconnected, testling.getState());

    serve("<handshake/></stream:stream>");
    // The query still sees the late handshake, but no "connected" line appears.
    EXPECT_EQ(Lines({"query <handshake/>"}), take());
    EXPECT_EQ(ComponentSession::Disconnected, testling.getState());
}

TEST_P(ComponentStreamError, AfterTheHandshakeEndsTheStreamOnce) {
    open();
    serve("<handshake/>");
    take();
    // State 2 marks a completed handshake, where the case above saw 1. The trailing closing tag
    // from the server must not draw a second one from the component.
    serve(std::string(hostUnknown) + "</stream:stream>");
    EXPECT_EQ(Lines({"stream-error host-unknown This server does not serve other.example state 2",
                     "query " + std::string(hostUnknown), "out </stream:stream>"}),
              take());
    EXPECT_EQ(ComponentSession::Disconnected, testling.getState());
}

TEST_P(ComponentStreamError, AfterDisconnectNoSecondClosingTag) {
    open();
    testling.disconnect();
    take();
    // The error is still signalled and still reaches the query after disconnect(), but nothing
    // more is sent.
    serve("<stream:error>Invalid Handshake</stream:error></stream:stream>");
    EXPECT_EQ(
        Lines({"stream-error Invalid Handshake  state 0", "query <stream:error>Invalid Handshake</stream:error>"}),
        take());
}

INSTANTIATE_TEST_SUITE_P(Pieces, ComponentStreamError,
                         ::testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{7}), test::PieceSizeName());

TEST(ComponentStreamErrorSlots, ReconnectingFromTheSignalStartsAStreamTheErrorDoesNotEnd) {
    ComponentSession testling;
    Lines sent;
    testling.sigTransmitXML.connect([&](const char* text) { sent.push_back(text); });
    // Unlike the client, the component takes a connect() from inside the signal without a
    // disconnect() first.
    testling.sigStreamError.connect(
        [&](const std::string&, const std::string&) { testling.connect("localhost", "comp.example", "other"); });
    testling.connect("localhost", "comp.example", "secret");
    testling >> "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' id='abc'>";
    sent.clear();
    testling >> hostUnknown;
    // The header is transmitted in three pieces, each its own entry. No closing tag for either
    // stream may appear among them.
    EXPECT_EQ(Lines({"<stream:stream to='", "comp.example",
                     "' xmlns='jabber:component:accept' xmlns:stream='http://etherx.jabber.org/streams'>"}),
              sent);
    EXPECT_EQ(ComponentSession::Connecting, testling.getState());
    // The list is declared after the session and so is destroyed first; disconnecting here lets
    // the slot write while the list still exists.
    testling.disconnect();
}

}  // namespace
