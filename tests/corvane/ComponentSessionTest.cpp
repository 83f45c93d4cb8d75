/*
 * Plays the server's side of a component stream against a session and checks what comes back. Text
 * is pushed into the session as if it had arrived from the network. Signal slots note the texts
 * the session sends and the callbacks it makes, and tests compare those two lists and the
 * session's state with what they expect. A usual run goes through connect, the server header, the
 * handshake answer and then stanzas, and many tests empty the lists between these steps so that a
 * check covers one step.
 */
#include <corvane/ComponentSession.h>
#include <corvane/Packet.h>
#include <orlix/xpath/Query.h>

#include <gtest/gtest.h>

#include "support/CaseName.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using corvane::ComponentSession;
using Texts = std::vector<std::string>;

namespace {

// The last of the three texts that make up the opening tag. It starts with the quote that closes
// the to attribute, since the address goes out before it as a text of its own.
const char* const headerTail = "' xmlns='jabber:component:accept' xmlns:stream='http://etherx.jabber.org/streams'>";
// The stream element is left open on purpose: what is pushed afterwards arrives as its children,
// until "</stream:stream>" ends it. The id 'abc' goes into the handshake digest, so changing it
// changes the digests expected below.
const char* const serverHeader =
    "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
    "xmlns='jabber:component:accept' from='comp.example' id='abc'>";
// Uses the stream prefix without declaring it, so it belongs after serverHeader, which does.
const char* const conflict = "<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>";
// sha1Hex("abc" "secret")
const char* const abcSecretDigest = "de4c0f6026621daea1aa50f505fa5d9681ee1c21";

// Gives each test a fresh session and two transcripts. Connection signals and query callbacks
// share one list, events, so their order relative to each other can be checked too.
class ComponentSessionTest : public ::testing::Test {
protected:
    // These slots are connected before those a test adds, and slots run in the order they were
    // connected. A text or a connection is therefore noted before a test's own slot disconnects or
    // throws.
    ComponentSessionTest() : testling(std::make_unique<ComponentSession>()) {
        testling->sigTransmitXML.connect([this](const char* text) { sent.emplace_back(text); });
        testling->sigConnected.connect([this] { events.push_back("connected"); });
    }

    // Closed here so that only the tests about destruction see the closing
    // tag of a destroyed session.
    ~ComponentSessionTest() override {
        // The pointer is null where a test has destroyed the session itself. The transcripts are
        // declared after the session and so are destroyed before it; closing here makes the last
        // text arrive while they still exist.
        if (testling) testling->disconnect();
    }

    // The length is passed along, so a piece may end anywhere, even in the middle of a tag or an
    // entity.
    void push(const std::string& text) { testling->push(text.data(), static_cast<int>(text.size())); }

    // Connects, reads the server header and the handshake answer; the
    // transcript is emptied afterwards.
    void connectFully() {
        // ASSERT_EQ needs a function that returns void, and when it fails it leaves only this
        // helper: the calling test goes on, with its transcripts not emptied.
        testling->connect("localhost", "comp.example", "secret");
        push(serverHeader);
        push("<handshake/>");
        ASSERT_EQ(ComponentSession::Connected, testling->getState());
        sent.clear();
        events.clear();
    }

    // Registers query with a callback that records tag and the element.
    orlix::XPath::Query* record(const std::string& query, const std::string& tag) {
        // The tag is captured by value because the callback outlives this call. The returned
        // pointer serves as the handle for unregisterXPath. An event reads like "a:<message/>",
        // the tag and then the element written out again.
        return testling->registerXPath(
            query, [this, tag](const orlix::Element& element) { events.push_back(tag + ":" + element.toString()); });
    }

    // Held by pointer so that a test can destroy the session in the middle and look at what that
    // sends.
    std::unique_ptr<ComponentSession> testling;
    // One entry per emitted text, not one joined string, so a change in how output is split shows
    // up as a failure.
    Texts sent;
    Texts events;
};

}  // namespace

TEST_F(ComponentSessionTest, StartsDisconnected) {
    EXPECT_EQ(ComponentSession::Disconnected, testling->getState());
    EXPECT_EQ("", testling->getComponentID());
}

// The component ID is known as soon as connect() returns, before the server has said anything,
// while the state stays Connecting until the handshake is answered.
TEST_F(ComponentSessionTest, ConnectSendsHeaderInThreeTexts) {
    testling->connect("localhost", "comp.example", "secret");
    EXPECT_EQ((Texts{"<stream:stream to='", "comp.example", headerTail}), sent);
    EXPECT_EQ(ComponentSession::Connecting, testling->getState());
    EXPECT_EQ("comp.example", testling->getComponentID());
}

// Escaping applies to what is sent only: the quote and angle brackets become entities, so the
// address can't end the attribute early, while getComponentID() returns it as it was given.
TEST_F(ComponentSessionTest, ConnectEscapesAddressInsideHeader) {
    testling->connect("localhost", "a'b<c>", "");
    EXPECT_EQ((Texts{"<stream:stream to='", "a&apos;b&lt;c&gt;", headerTail}), sent);
    EXPECT_EQ("a'b<c>", testling->getComponentID());
}

// The digest is the SHA-1, in hex, of the stream id followed directly by the secret. The first row
// hashes "abcsecret"; the second has an empty secret and so hashes "abc" alone.
TEST_F(ComponentSessionTest, ServerHeaderIsAnsweredWithHandshakeDigest) {
    const struct {
        const char* header;
        const char* secret;
        const char* digest;
    } cases[] = {
        {serverHeader, "secret", abcSecretDigest},
        {serverHeader, "", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"<stream:stream id='3BF9ED0B'>", "s3cr3t", "1531c0961149a94232cc03f085a17aad1deee954"},
    };
    // One session serves all rows without a disconnect between them, so connect() also has to
    // start over on a stream still waiting for its handshake. Clearing after connect() leaves just
    // the answer to the header.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        testling->connect("localhost", "comp.example", c.secret);
        sent.clear();
        push(c.header);
        EXPECT_EQ((Texts{"<handshake>", c.digest, "</handshake>"}), sent);
        EXPECT_EQ(ComponentSession::Connecting, testling->getState());
        EXPECT_TRUE(events.empty());
    }
}

// Without a stream id the proof would be the secret's digest alone, the same
// on every stream: the session gives the stream up instead.
TEST_F(ComponentSessionTest, HeaderWithoutStreamIDGetsNoHandshake) {
    // A missing id and an empty one are treated alike. The handshake follows in the same push to
    // show that it can't connect a stream given up a moment earlier.
    for (const char* header : {"<stream:stream xmlns='jabber:component:accept' from='comp.example'>",
                               "<stream:stream xmlns='jabber:component:accept' id=''>"}) {
        SCOPED_TRACE(header);
        testling->connect("localhost", "comp.example", "secret");
        sent.clear();
        push(std::string(header) + "<handshake/>");
        EXPECT_EQ((Texts{"</stream:stream>"}), sent);
        EXPECT_EQ(ComponentSession::Disconnected, testling->getState());
        EXPECT_TRUE(events.empty());
    }
}

// The query is registered before connect() and stays in force afterwards. The first handshake is
// taken by the session itself, whatever text it holds, so it yields "connected" and no query
// event; the second is an ordinary element.
TEST_F(ComponentSessionTest, FirstHandshakeConnectsAndLaterOneIsDispatched) {
    record("/handshake", "query");
    testling->connect("localhost", "comp.example", "secret");
    push(serverHeader);
    push("<handshake>ignored</handshake>");
    EXPECT_EQ(ComponentSession::Connected, testling->getState());
    EXPECT_EQ((Texts{"connected"}), events);

    push("<handshake/>");
    EXPECT_EQ((Texts{"connected", "query:<handshake/>"}), events);
    EXPECT_EQ(ComponentSession::Connected, testling->getState());
}

// Queries are served while the session is still Connecting, which is how a refused handshake can
// be noticed. The one closing tag sent answers the server's own.
TEST_F(ComponentSessionTest, ElementsBeforeHandshakeReachQueries) {
    // A prefixed name is reached through name(); a step would split it at ":".
    record("[name()='stream:error']", "error");
    testling->connect("localhost", "comp.example", "wrong");
    push(serverHeader);
    sent.clear();
    push("<stream:error>Invalid Handshake</stream:error></stream:stream>");
    EXPECT_EQ((Texts{"error:<stream:error>Invalid Handshake</stream:error>"}), events);
    EXPECT_EQ((Texts{"</stream:stream>"}), sent);
    EXPECT_EQ(ComponentSession::Disconnected, testling->getState());
}

// The chat message matches the first and third queries, and they run in that order, with the
// presence query skipped. An element that matches nothing is dropped: no callback runs and no
// reply goes out.
TEST_F(ComponentSessionTest, EveryMatchingQueryIsCalledInRegistrationOrder) {
    connectFully();
    record("/message", "first");
    record("/presence", "other");
    record("/message[@type='chat']", "second");
    push("<message type='chat'><body>hi</body></message>");
    EXPECT_EQ((Texts{"first:<message type='chat'><body>hi</body></message>",
                     "second:<message type='chat'><body>hi</body></message>"}),
              events);
    events.clear();
    push("<iq type='get'/>");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(sent.empty());
}

// Removes the middle one of three, so that both neighbours must survive and keep their order.
TEST_F(ComponentSessionTest, UnregisteredQueryIsNoLongerCalled) {
    connectFully();
    record("/message", "a");
    orlix::XPath::Query* middle = record("/message", "b");
    record("/message", "c");
    testling->unregisterXPath(middle);
    push("<message/>");
    EXPECT_EQ((Texts{"a:<message/>", "c:<message/>"}), events);
}

// The second call passes a pointer that is no longer registered, and the third a null one. Both
// must be harmless, and registering must still work after them.
TEST_F(ComponentSessionTest, UnregisteringUnknownQueryDoesNothing) {
    connectFully();
    orlix::XPath::Query* query = record("/message", "a");
    testling->unregisterXPath(query);
    testling->unregisterXPath(query);
    testling->unregisterXPath(nullptr);
    record("/message", "b");
    push("<message/>");
    EXPECT_EQ((Texts{"b:<message/>"}), events);
}

// The flag limits the adding to one round. The first message gives "adder" alone; the second gives
// "adder" again and then "late", as the new query now stands behind it in the list.
TEST_F(ComponentSessionTest, QueryRegisteredDuringDispatchWaitsForNextElement) {
    connectFully();
    bool added = false;
    testling->registerXPath("/message", [&](const orlix::Element&) {
        events.push_back("adder");
        if (!added) {
            added = true;
            record("/message", "late");
        }
    });
    push("<message/>");
    EXPECT_EQ((Texts{"adder"}), events);
    push("<message/>");
    EXPECT_EQ((Texts{"adder", "adder", "late:<message/>"}), events);
}

// The first slot removes itself while it runs, and also a query whose turn has not come. The first
// message thus reaches "self" and "last" but not "later"; the second reaches "last" and then
// "new", in registration order.
TEST_F(ComponentSessionTest, QueryUnregisteredDuringDispatchIsNotCalledAgain) {
    connectFully();
    // Captured by reference, because both pointers get their values only after the slot has been
    // made.
    orlix::XPath::Query* self = nullptr;
    orlix::XPath::Query* later = nullptr;
    self = testling->registerXPath("/message", [&](const orlix::Element&) {
        events.push_back("self");
        testling->unregisterXPath(self);
        testling->unregisterXPath(later);
        // A query registered now may not take over a freed address and be
        // served by this element.
        record("/message", "new");
    });
    later = record("/message", "later");
    record("/message", "last");
    push("<message/>");
    EXPECT_EQ((Texts{"self", "last:<message/>"}), events);
    events.clear();
    push("<message/>");
    EXPECT_EQ((Texts{"last:<message/>", "new:<message/>"}), events);
}

// Both messages arrive in one push, and the throw on the first cuts it short before "seen" has
// run. The next push first delivers the second message, which was still pending, so "seen" gets
// one event: the bad message is not offered to it again.
TEST_F(ComponentSessionTest, CallbackExceptionLeavesPushAndStreamGoesOn) {
    connectFully();
    testling->registerXPath("/message[@type='bad']",
                            [](const orlix::Element&) { throw std::runtime_error("slot failed"); });
    record("/message", "seen");
    EXPECT_THROW(push("<message type='bad'/><message/>"), std::runtime_error);
    EXPECT_TRUE(events.empty());
    push("<iq/>");
    EXPECT_EQ((Texts{"seen:<message/>"}), events);
    EXPECT_EQ(ComponentSession::Connected, testling->getState());
}

// A slot made with mem_fun on a sigc::trackable object is emptied when that object dies. The query
// stays registered with nothing to call, and must not stop the queries behind it.
TEST_F(ComponentSessionTest, CallbackOfDestroyedObjectIsNotCalled) {
    connectFully();
    struct Receiver : sigc::trackable {
        void take(const orlix::Element&) { ++calls; }
        int calls = 0;
    };
    auto receiver = std::make_unique<Receiver>();
    testling->registerXPath("/message", sigc::mem_fun(*receiver, &Receiver::take));
    record("/message", "alive");
    push("<message/>");
    EXPECT_EQ(1, receiver->calls);
    receiver.reset();
    push("<message/>");
    EXPECT_EQ((Texts{"alive:<message/>", "alive:<message/>"}), events);
}

// The exception has to come before anything is registered; the matching element pushed afterwards
// would otherwise leave an event.
TEST_F(ComponentSessionTest, MalformedQueryTextThrowsAndRegistersNothing) {
    connectFully();
    EXPECT_THROW(testling->registerXPath("/a[]", [this](const orlix::Element&) { events.push_back("x"); }),
                 orlix::XPath::Query::Invalid);
    push("<a/>");
    EXPECT_TRUE(events.empty());
}

// A mismatched end tag is not reported by an exception: the session closes the stream and push()
// returns normally.
TEST_F(ComponentSessionTest, MalformedBytesCloseStreamOnce) {
    connectFully();
    EXPECT_NO_THROW(push("<message><body></message>"));
    EXPECT_EQ((Texts{"</stream:stream>"}), sent);
    EXPECT_EQ(ComponentSession::Disconnected, testling->getState());
    // The parser keeps failing until the next connect; the stream is closed.
    EXPECT_NO_THROW(push("<message/>"));
    EXPECT_EQ((Texts{"</stream:stream>"}), sent);
}

// connect() must reset the parser as well as the state, or the new header would fail like the
// bytes before it. The digest comes from the new id and the new secret, "id" followed by "second".
TEST_F(ComponentSessionTest, ConnectAfterParserErrorStartsNewDocument) {
    connectFully();
    push("<<");
    sent.clear();
    testling->connect("localhost", "comp.example", "second");
    push("<stream:stream id='id'>");
    EXPECT_EQ((Texts{"<stream:stream to='", "comp.example", headerTail, "<handshake>",
                     "47df16376ac45c27c37570ac69460697e01fa721", "</handshake>"}),
              sent);
}

// The closing tag is sent back before the session counts as disconnected, so each side has ended
// its stream.
TEST_F(ComponentSessionTest, ServerClosingStreamIsAnsweredOnce) {
    connectFully();
    push("</stream:stream>");
    EXPECT_EQ((Texts{"</stream:stream>"}), sent);
    EXPECT_EQ(ComponentSession::Disconnected, testling->getState());
}

// Here the session closed first, so the server's closing tag is itself the answer; replying again
// would send a second end for the same stream.
TEST_F(ComponentSessionTest, ServerClosingAfterDisconnectIsNotAnswered) {
    connectFully();
    testling->disconnect();
    EXPECT_EQ((Texts{"</stream:stream>"}), sent);
    EXPECT_EQ(ComponentSession::Disconnected, testling->getState());
    push("</stream:stream>");
    EXPECT_EQ((Texts{"</stream:stream>"}), sent);
    EXPECT_EQ(ComponentSession::Disconnected, testling->getState());
}

// Each way a stream ends, and what arrives or is asked for afterwards: a
// closed session sends nothing and is not connected again until connect().
TEST_F(ComponentSessionTest, ClosedStaysClosedUntilTheNextConnect) {
    // Each row starts after connect() and brings the stream to its end in its own way, so the
    // checks below are the same for all of them.
    const struct {
        const char* name;
        std::function<void()> close;
    } closings[] = {
        {"disconnect before the header", [this] { testling->disconnect(); }},
        {"disconnect",
         [this] {
             push(serverHeader);
             testling->disconnect();
         }},
        {"disconnect when connected",
         [this] {
             push(serverHeader);
             push("<handshake/>");
             testling->disconnect();
         }},
        {"server stream end", [this] { push(std::string(serverHeader) + "</stream:stream>"); }},
        {"parser error", [this] { push(std::string(serverHeader) + "<a></b>"); }},
        {"stream error", [this] { push(std::string(serverHeader) + conflict); }},
    };
    record("/handshake", "query");
    for (const auto& closing : closings) {
        SCOPED_TRACE(closing.name);
        testling->connect("localhost", "comp.example", "secret");
        closing.close();
        sent.clear();
        events.clear();

        // A header still on its way, the handshake answer, the server's end.
        push(serverHeader);
        push("<handshake/>");
        push("</stream:stream>");
        *testling << corvane::Packet("message") << "<presence/>";
        // A repeated disconnect() is silent as well, and so are the sends just before it: the
        // transcript must still be empty.
        testling->disconnect();
        EXPECT_EQ(Texts(), sent);
        EXPECT_EQ(ComponentSession::Disconnected, testling->getState());
        // Only "connected" is ruled out. The handshake query may leave events here, which this
        // test does not judge.
        for (const std::string& event : events) EXPECT_NE("connected", event);

        // The six texts of a normal opening must come out exactly, which shows that nothing held
        // back from the closed stream is sent late.
        testling->connect("localhost", "comp.example", "secret");
        push(serverHeader);
        push("<handshake/>");
        EXPECT_EQ(ComponentSession::Connected, testling->getState());
        EXPECT_EQ(
            (Texts{"<stream:stream to='", "comp.example", headerTail, "<handshake>", abcSecretDigest, "</handshake>"}),
            sent);
        testling->disconnect();
        sent.clear();
        events.clear();
    }
}

// A stream error closes the session at once: what its slots send stays in,
// and when a slot throws, the handshake answer still connects nothing and the
// server's closing tag gets the only text.
TEST_F(ComponentSessionTest, StreamErrorClosesEvenWhenItsSlotThrows) {
    // The slot both sends and throws, to cover output during the closing and a closing that is cut
    // off halfway.
    testling->sigStreamError.connect([this](const std::string&, const std::string&) {
        *testling << "<from-slot/>";
        throw std::runtime_error("slot");
    });
    testling->connect("localhost", "comp.example", "secret");
    push(serverHeader);
    sent.clear();
    EXPECT_THROW(push(conflict), std::runtime_error);
    // The throw left the state at Connecting, so the state alone doesn't tell that the stream is
    // over: sends and the handshake must be refused all the same. The server's end then completes
    // the closing.
    EXPECT_EQ(ComponentSession::Connecting, testling->getState());
    push("<handshake/>");
    *testling << "<presence/>";
    EXPECT_EQ(Texts(), sent);
    for (const std::string& event : events) EXPECT_NE("connected", event);
    push("</stream:stream>");
    EXPECT_EQ((Texts{"</stream:stream>"}), sent);
    EXPECT_EQ(ComponentSession::Disconnected, testling->getState());
}

// Without connect() no handshake is expected, so the element is passed to the queries like any
// other and the state doesn't move.
TEST_F(ComponentSessionTest, HandshakeWithoutConnectDoesNotConnect) {
    record("/handshake", "query");
    push(serverHeader);
    push("<handshake/>");
    EXPECT_EQ(ComponentSession::Disconnected, testling->getState());
    EXPECT_EQ((Texts{"query:<handshake/>"}), events);
}

// An explicit disconnect() sends the closing tag even on a session that was never connected,
// whereas destroying such a session sends nothing.
TEST_F(ComponentSessionTest, DisconnectClosesWhateverTheState) {
    testling->disconnect();
    EXPECT_EQ((Texts{"</stream:stream>"}), sent);
    EXPECT_EQ(ComponentSession::Disconnected, testling->getState());
}

// The callback replaces the stream while push() is still working through its bytes. The message
// behind "<restart/>" must be dropped, not read as part of the new stream: the final check finds
// one message event, from the later push.
TEST_F(ComponentSessionTest, ReconnectFromCallbackStartsCleanStream) {
    connectFully();
    testling->registerXPath("/restart", [this](const orlix::Element&) {
        testling->disconnect();
        testling->connect("localhost", "comp.example", "second");
    });
    record("/message", "message");
    // The rest of the bytes belong to the stream that was given up.
    push("<restart/><message/>");
    EXPECT_EQ((Texts{"</stream:stream>", "<stream:stream to='", "comp.example", headerTail}), sent);
    EXPECT_EQ(ComponentSession::Connecting, testling->getState());
    sent.clear();
    push("<stream:stream id='id'><message/>");
    EXPECT_EQ((Texts{"<handshake>", "47df16376ac45c27c37570ac69460697e01fa721", "</handshake>"}), sent);
    EXPECT_EQ((Texts{"message:<message/>"}), events);
}

// The session must not set its state to Connected after the signal returns, as that would undo the
// disconnect made by the slot.
TEST_F(ComponentSessionTest, DisconnectFromConnectedSignal) {
    testling->sigConnected.connect([this] { testling->disconnect(); });
    testling->connect("localhost", "comp.example", "secret");
    push(serverHeader);
    sent.clear();
    push("<handshake/>");
    EXPECT_EQ((Texts{"</stream:stream>"}), sent);
    EXPECT_EQ(ComponentSession::Disconnected, testling->getState());
}

// The operator returns the session itself, compared here by address, which is what lets reads be
// chained.
TEST_F(ComponentSessionTest, ReadOperatorPushesNulTerminatedText) {
    testling->connect("localhost", "comp.example", "secret");
    sent.clear();
    ComponentSession& result = *testling >> serverHeader;
    EXPECT_EQ(testling.get(), &result);
    EXPECT_EQ((Texts{"<handshake>", abcSecretDigest, "</handshake>"}), sent);
    *testling >> "<handshake/>" >> "";
    EXPECT_EQ(ComponentSession::Connected, testling->getState());
}

// A packet is written out whole as one text, with its body escaped, while a plain string goes out
// as it stands.
TEST_F(ComponentSessionTest, SendOperatorsEmitOneTextEach) {
    connectFully();
    corvane::Packet packet("message");
    packet.setTo("joe@host");
    packet.getBaseElement().addElement("body", "a<b", false);
    *testling << packet << "<presence/>";
    EXPECT_EQ((Texts{"<message to='joe@host'><body>a&lt;b</body></message>", "<presence/>"}), sent);
}

// The steps add up: a row with 2 connects and completes the handshake, and one with 3 also
// disconnects. Only a stream that is still open gets a closing tag from the destructor.
TEST_F(ComponentSessionTest, DestructionClosesOpenStreamAndWritesNothing) {
    const struct {
        const char* name;
        int steps;
        Texts sent;
    } cases[] = {
        {"disconnected", 0, {}},
        {"connecting", 1, {"</stream:stream>"}},
        {"connected", 2, {"</stream:stream>"}},
        {"disconnected again", 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = std::make_unique<ComponentSession>();
        session->registerXPath("/message", [](const orlix::Element&) {});
        if (c.steps >= 1) session->connect("localhost", "comp.example", "secret");
        if (c.steps >= 2) *session >> serverHeader >> "<handshake/>";
        if (c.steps >= 3) session->disconnect();
        Texts transcript;
        // Connected after the steps, so the transcript holds only what destruction sends.
        session->sigTransmitXML.connect([&](const char* text) { transcript.emplace_back(text); });
        testing::internal::CaptureStderr();
        session.reset();
        EXPECT_EQ("", testing::internal::GetCapturedStderr());
        EXPECT_EQ(c.sent, transcript);
    }
}

// The fixture's slot runs first and notes the closing tag, then this one throws. An exception
// leaving a destructor would normally end the program, so the session has to catch it. What it may
// write to standard error is captured but not checked.
TEST_F(ComponentSessionTest, DestructionSwallowsSlotExceptions) {
    connectFully();
    testling->sigTransmitXML.connect([](const char*) { throw std::runtime_error("transport gone"); });
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(testling.reset());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ((Texts{"</stream:stream>"}), sent);
}

// The same conversation, pushed whole, byte by byte and in small pieces.
class ComponentSessionChunkTest : public ComponentSessionTest, public ::testing::WithParamInterface<std::size_t> {};

// With pieces of one byte, tags and the "&amp;" entity arrive split and must be put together
// again. The query names body, yet its callback gets the whole message, and the line break between
// elements causes no event.
TEST_P(ComponentSessionChunkTest, TranscriptDoesNotDependOnChunkSize) {
    record("/message/body", "body");
    testling->connect("localhost", "comp.example", "secret");
    const std::string server = std::string(serverHeader) +
                               "<handshake/>\n<message to='comp.example'><body>a &amp; b</body></message>"
                               "<presence/></stream:stream>";
    // The parameter 0 stands for the whole conversation in one push; other values are piece sizes
    // in bytes. The last piece may be shorter, since substr() stops at the end of the text.
    const std::size_t chunk = GetParam() == 0 ? server.size() : GetParam();
    for (std::size_t at = 0; at < server.size(); at += chunk) push(server.substr(at, chunk));
    EXPECT_EQ((Texts{"<stream:stream to='", "comp.example", headerTail, "<handshake>", abcSecretDigest, "</handshake>",
                     "</stream:stream>"}),
              sent);
    EXPECT_EQ((Texts{"connected", "body:<message to='comp.example'><body>a &amp; b</body></message>"}), events);
    EXPECT_EQ(ComponentSession::Disconnected, testling->getState());
}

INSTANTIATE_TEST_SUITE_P(Chunks, ComponentSessionChunkTest, ::testing::Values(0, 1, 2, 7), test::PieceSizeName());

// A component has no sigDisconnected: the "</stream:stream>" it sends when
// the server closes the stream or sends malformed bytes is where it may be
// dropped.
TEST(ComponentSessionDestructionFromSignal, DeletingWhenTheClosingTagGoesOutIsSafe) {
    // One ending is a proper close with more bytes behind it, the other a mismatched tag after the
    // handshake. In both, input is still being handled when the session goes away.
    for (const char* const ending : {"</stream:stream><more/>", "<handshake/><broken></stream:stream>"}) {
        SCOPED_TRACE(ending);
        // A plain pointer, because the slot below deletes the session while that session is
        // sending. Nothing may use it after that, including the reference the last read returns.
        auto* testling = new ComponentSession();
        bool deleted = false;
        testling->sigTransmitXML.connect([&](const char* text) {
            if (std::string(text) != "</stream:stream>") return;
            delete testling;
            deleted = true;
        });
        testling->connect("localhost", "comp.example", "secret");
        *testling >> serverHeader;
        *testling >> ending;
        EXPECT_TRUE(deleted);
    }
}
