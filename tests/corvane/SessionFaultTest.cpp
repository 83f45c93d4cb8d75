// Servers that misbehave, long runs of connections, and application slots
// that throw or reconnect: the session must come out of each usable.
#include <corvane/Session.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/AllocatedBytes.h"
#include "support/SessionFixture.h"

using corvane::Session;
using test::allocatedBytes;
using test::concat;
using test::out;
using test::serverHeader;
using Lines = std::vector<std::string>;

namespace {

class SessionFaults : public test::SessionFixture {
protected:
    // A new connect must start from scratch: the three header texts, then a
    // login on the new stream as if nothing had happened before.
    void expectCleanReconnect() {
        testling.connect("host", Session::Password, "joe", "work", "secret", false, true);
        EXPECT_EQ(out(test::clientHeader), take());
        serve(serverHeader);
        Lines sent = take();
        ASSERT_EQ(2u, sent.size());
        EXPECT_EQ(0u, sent[0].find("out <iq id='j"));
        EXPECT_EQ(Session::Authenticating, testling.getConnState());
    }
};

}  // namespace

TEST_F(SessionFaults, StreamClosedInTheMiddleOfAStanzaIsAParserError) {
    logIn();
    serve("<message from='a@b'><body>cut off</stream:stream>");
    EXPECT_EQ(Lines({"parser-error 7 mismatched tag"}), take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
    EXPECT_FALSE(testling.disconnect());
    EXPECT_TRUE(take().empty());
    expectCleanReconnect();
}

TEST_F(SessionFaults, StreamClosedDuringTheLoginEndsTheSession) {
    testling.connect("host", Session::Automatic, "joe", "work", "secret", false, true);
    serve(serverHeader);
    take();
    serve("</stream:stream>");
    EXPECT_EQ(Lines({"refresh", "out </stream:stream>", "disconnected"}), take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());

    // The answer to the old login get can no longer arrive on the new stream.
    expectCleanReconnect();
}

TEST_F(SessionFaults, GarbageThenCloseIsOneParserError) {
    logIn();
    serve("<presence from='a@b/c'/>\x01\x02<<garbage");
    serve("</stream:stream>");
    // The broken stream is reported once; the closing tag after it is not
    // read, and nothing is sent.
    const std::string refused = "parser-error 4 not well-formed (invalid token)";
    EXPECT_EQ(Lines({"presence <presence from='a@b/c'/> previous=5", refused}), take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
    expectCleanReconnect();
}

TEST(SessionLoad, ManyConnectionsLeaveNothingBehind) {
    Session testling;
    std::size_t sent = 0;
    testling.sigTransmitXML.connect([&](const char* text) { sent += std::string(text).size(); });
    const std::string roster =
        "<query xmlns='jabber:iq:roster'><item jid='a@b' subscription='both'><group>G</group></item>"
        "<item jid='c@d' name='C'/></query>";

    auto cycle = [&](int n) {
        // Ids go j0, j1, j2 on the first stream and move on by three per stream.
        auto id = [&](int k) { return "j" + std::to_string(3 * n + k); };
        testling.connect("host", Session::Automatic, "joe", "work", "secret", false, true);
        testling >> serverHeader;
        testling >> ("<iq type='result' id='" + id(0) +
                     "'><query xmlns='jabber:iq:auth'><username/><digest/>"
                     "<resource/></query></iq><iq type='result' id='" +
                     id(1) + "'/>")
                        .c_str();
        ASSERT_EQ(Session::Connected, testling.getConnState());
        testling >> ("<iq type='result' id='" + id(2) + "'>" + roster +
                     "</iq>"
                     "<presence from='a@b/r'><priority>1</priority></presence>")
                        .c_str();
        ASSERT_EQ(2, testling.roster().size());
        testling.disconnect();
        testling >> "</stream:stream>";
    };

    for (int n = 0; n < 1000; ++n) cycle(n);
    std::size_t settled = allocatedBytes();
    for (int n = 1000; n < 10000; ++n) cycle(n);
    EXPECT_LT(allocatedBytes(), settled + 64 * 1024);
    EXPECT_EQ(0, testling.roster().size());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

// A slot on one signal throws the first time it fires; the exception must
// leave the call that fired it, and the rest of the transcript still works.
struct ThrowingSignal {
    const char* name;
    std::function<void(Session&, std::function<void()>)> attach;
    // Firings let through before the one that throws.
    int spared = 0;
};

class SessionSlotFailure : public ::testing::TestWithParam<ThrowingSignal> {};

TEST_P(SessionSlotFailure, ExceptionLeavesTheCallAndTheSessionGoesOn) {
    Session testling;
    bool thrown = false;
    int spared = GetParam().spared;
    auto throwOnce = [&] {
        if (thrown || spared-- > 0) return;
        thrown = true;
        throw std::runtime_error("slot failed");
    };
    GetParam().attach(testling, throwOnce);
    Lines messages;
    testling.sigMessage.connect([&](const corvane::Message& m) { messages.push_back(m.getBody()); });

    int escaped = 0;
    auto step = [&](const std::function<void()>& call) {
        try {
            call();
        } catch (const std::runtime_error&) {
            ++escaped;
        }
    };
    step([&] { testling.connect("host", Session::Password, "joe", "work", "secret", false, true); });
    step([&] { testling >> serverHeader; });
    step([&] { testling >> "<iq type='result' id='j1'/>"; });
    step([&] {
        testling >>
            "<iq type='result' id='j2'><query xmlns='jabber:iq:roster'><item jid='a@b' subscription='both'/>"
            "</query></iq>";
    });
    step([&] { testling >> "<presence from='a@b/r'/><presence/><presence from='x@y' type='subscribe'/>"; });
    step([&] { testling >> "<presence from='x@y' type='unsubscribed'/><foo/><message><body>one</body></message>"; });
    step([&] {
        testling >>
            "<iq type='get' id='v'><query xmlns='jabber:iq:version'/></iq>"
            "<iq type='get' id='l'><query xmlns='jabber:iq:last'/></iq>"
            "<iq type='get' id='q'><query xmlns='urn:other'/></iq>";
    });
    step([&] {
        testling << corvane::Presence("", corvane::Presence::Available, corvane::Presence::Online, "here", "1");
    });
    step([&] { testling >> "<message><body>two</body></message>"; });
    step([&] { testling >> "<broken></stream:stream>"; });

    EXPECT_EQ(1, escaped);
    EXPECT_TRUE(thrown);
    // Every message after the failing call still arrived.
    EXPECT_EQ("two", messages.empty() ? "" : messages.back());
    step([&] { testling.connect("host", Session::Password, "joe", "work", "secret", false, true); });
    EXPECT_NE(Session::Disconnected, testling.getConnState());
}

template <typename Signal>
std::function<void(Session&, std::function<void()>)> on(Signal Session::*signal) {
    return [signal](Session& session, std::function<void()> fail) {
        (session.*signal).connect([fail](auto&&...) { fail(); });
    };
}

INSTANTIATE_TEST_SUITE_P(EverySignal, SessionSlotFailure,
                         ::testing::Values(ThrowingSignal{"transmit", on(&Session::sigTransmitXML)},
                                           // A push whose receive slot throws is not parsed, so the slot fails
                                           // only once the login is through.
                                           ThrowingSignal{"receive", on(&Session::sigReceiveXML), 3},
                                           ThrowingSignal{"packet", on(&Session::sigTransmitPacket)},
                                           ThrowingSignal{"connected", on(&Session::sigConnected)},
                                           ThrowingSignal{"message", on(&Session::sigMessage)},
                                           ThrowingSignal{"iq", on(&Session::sigIQ)},
                                           ThrowingSignal{"myPresence", on(&Session::sigMyPresence)},
                                           ThrowingSignal{"presence", on(&Session::sigPresence)},
                                           ThrowingSignal{"presenceRequest", on(&Session::sigPresenceRequest)},
                                           ThrowingSignal{"unsubscribed", on(&Session::sigUnsubscribed)},
                                           ThrowingSignal{"other", on(&Session::sigOtherStanza)},
                                           ThrowingSignal{"roster", on(&Session::sigRoster)},
                                           ThrowingSignal{"version", on(&Session::sigVersionRequest)},
                                           ThrowingSignal{"last", on(&Session::sigLastRequest)},
                                           ThrowingSignal{"parserError", on(&Session::sigParserError)}),
                         [](const ::testing::TestParamInfo<ThrowingSignal>& test) {
                             return std::string(test.param.name);
                         });
