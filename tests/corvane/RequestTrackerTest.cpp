/*
 * Checks that a request ends exactly once, either with an answer or with the reason it will get
 * none: the stream ended, it was cancelled or its deadline passed. The fixture logs a session in
 * and sends requests whose two handlers write one line each to a shared list; a test then serves
 * stanzas, cancels, moves the clock or closes the stream, and takes the list. Ids are handed out
 * in sequence, the first request after login being j3, so the served answers can name them
 * literally. The last tests use a bare Session to look at destruction and at memory over many
 * reconnections.
 */
#include <corvane/RequestTracker.h>
#include <corvane/Session.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/AllocatedBytes.h"
#include "support/SessionFixture.h"
#include "support/XmppServer.h"

using corvane::Session;
using orlix::Element;
using Unanswered = corvane::RequestTracker::Unanswered;
using Lines = std::vector<std::string>;

namespace {

// The switch has no default, so a compiler that checks enum switches can point at an enumerator
// added later. The "?" after it is reached only by a value outside the three.
const char* describe(Unanswered why) {
    switch (why) {
        case Unanswered::StreamEnded:
            return "ended";
        case Unanswered::Cancelled:
            return "cancelled";
        case Unanswered::TimedOut:
            return "timed-out";
    }
    return "?";
}

// Requests of a logged-in session (joe@host/work) whose outcomes are logged
// as "name answer <iq .../>" or "name ended" (cancelled, timed-out).
class RequestEnd : public test::SessionFixture {
protected:
    // Every test of this fixture begins on an open stream; tests that need a closed session
    // disconnect first.
    RequestEnd() { logIn(); }

    // Sends a private-storage get to ann@host/res; returns its id.
    std::string ask(const std::string& name, corvane::RequestTracker::Time deadline = Session::noDeadline) {
        Element request = Session::newRequest("get", "ann@host/res", "jabber:iq:private");
        return testling.sendRequest(request, answered(name), unanswered(name), deadline);
    }
    // Captures the name by value because the handler runs long after the call, but holds the
    // fixture by pointer, so it must not be called once the fixture is gone.
    Session::Handler answered(const std::string& name) {
        return [this, name](const Element& iq) { outcomes.push_back(name + " answer " + iq.toString()); };
    }
    Session::UnansweredHandler unanswered(const std::string& name) {
        return [this, name](Unanswered why) { outcomes.push_back(name + " " + describe(why)); };
    }
    // Swapping leaves the log empty, so each expectation sees only what happened since the
    // previous one.
    Lines takeOutcomes() {
        Lines taken;
        taken.swap(outcomes);
        return taken;
    }

    // Destroyed before the inherited session, which may still hold handlers that write here. That
    // works only because a session being destroyed calls none of them, as
    // DestroyedSessionCallsNoHandler checks.
    Lines outcomes;
};

// The ways a stream ends, each from a logged-in session.
struct Ending {
    const char* name;
    // A plain function pointer, which is enough because the lambdas in the table capture nothing.
    void (*end)(RequestEnd& test, Session& session);
};

// Hands raw text to the session's parser, so it need not be well formed: "<&" is what provokes the
// parser error below.
void serveText(Session& session, const char* text) { session >> text; }

// The names become test name suffixes, so they must be unique and made of letters, digits or
// underscores.
const Ending endings[] = {
    {"ServerClosingTag", [](RequestEnd&, Session& session) { serveText(session, "</stream:stream>"); }},
    {"StreamError",
     [](RequestEnd&, Session& session) {
         serveText(session, "<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>");
     }},
    {"ParserError", [](RequestEnd&, Session& session) { serveText(session, "<&"); }},
    {"Disconnect", [](RequestEnd&, Session& session) { session.disconnect(); }},
};

// RequestEnd already derives from the googletest Test class, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class RequestEndOfStream : public RequestEnd, public ::testing::WithParamInterface<Ending> {};

// Handlers are told in the order they were registered, whether they came from sendRequest or
// registerIQ, and whichever side ended the stream.
TEST_P(RequestEndOfStream, EveryWaitingHandlerIsToldOnceAndDropped) {
    ask("a");
    ask("b");
    testling.registerIQ("mine", "ann@host/res", answered("c"), unanswered("c"));
    // Handlers that cannot be told are dropped uncalled.
    Element request = Session::newRequest("get", "ann@host/res", "jabber:iq:private");
    testling.sendRequest(request, answered("old"));
    // j4 is the id that b was given, so two handlers wait under one id and only the one with an
    // unanswered handler is told.
    testling.registerIQ("j4", answered("unchecked"));
    ASSERT_EQ(5u, testling.waitingHandlers());

    GetParam().end(*this, testling);
    EXPECT_EQ(Lines({"a ended", "b ended", "c ended"}), takeOutcomes());
    EXPECT_EQ(0u, testling.waitingHandlers());

    // Nothing answers them on the next stream, and nothing is told twice.
    testling.disconnect();
    logIn();
    // These ids match a, b and c from the first stream, and j4 also matches the unchecked handler.
    // Any handler that survived the end of its stream would log an answer here.
    serve(
        "<iq from='ann@host/res' id='j3' type='result'/><iq from='ann@host/res' id='j4' type='result'/>"
        "<iq from='ann@host/res' id='mine' type='result'/>");
    testling.disconnect();
    EXPECT_EQ(Lines(), takeOutcomes());
}

INSTANTIATE_TEST_SUITE_P(Endings, RequestEndOfStream, ::testing::ValuesIn(endings),
                         [](const ::testing::TestParamInfo<Ending>& test) { return std::string(test.param.name); });

// The attempt fails after the server has agreed to start TLS and before login completes. A handler
// registered in that window must be ended too, although no closing tag or disconnect follows.
TEST_F(RequestEnd, FailedTlsEndsTheRequestsOfTheLogin) {
    testling.disconnect();
    testling.sigStartTls.connect([] {});
    testling.connect("host", Session::Sasl, "joe", "work", "secret", false, true);
    serve(test::xmppServerHeader("s1") + test::features(test::startTlsFeature(true)) + test::tlsProceed);
    testling.registerIQ("x", "", answered("login"), unanswered("login"));
    testling.tlsFailed("certificate verify failed");
    EXPECT_EQ(Lines({"login ended"}), takeOutcomes());
    EXPECT_EQ(0u, testling.waitingHandlers());
}

// The answer removes the request, so the later disconnect has nobody to tell and cancelling its id
// finds 0 requests.
TEST_F(RequestEnd, AnsweredRequestIsNotToldItEnded) {
    const std::string id = ask("a");
    EXPECT_EQ("j3", id);
    serve("<iq from='ann@host/res' id='j3' type='result'/>");
    testling.disconnect();
    EXPECT_EQ(Lines({"a answer <iq from='ann@host/res' id='j3' type='result'/>"}), takeOutcomes());
    EXPECT_EQ(0u, testling.cancelRequest(id));
}

// Cancelling goes by id and covers every handler waiting under it, so j3 yields 2 and both are
// told in order. A late answer to j3 then reaches nobody, while b under j4 is still answered.
TEST_F(RequestEnd, CancelledRequestIsToldSoAndGetsNoAnswer) {
    const std::string a = ask("a");
    ask("b");
    testling.registerIQ(a, "", answered("same-id"), unanswered("same-id"));
    EXPECT_EQ(2u, testling.cancelRequest(a));
    EXPECT_EQ(Lines({"a cancelled", "same-id cancelled"}), takeOutcomes());
    EXPECT_EQ(0u, testling.cancelRequest(a));
    EXPECT_EQ(0u, testling.cancelRequest("unknown"));
    serve("<iq from='ann@host/res' id='j3' type='result'/><iq from='ann@host/res' id='j4' type='result'/>");
    EXPECT_EQ(Lines({"b answer <iq from='ann@host/res' id='j4' type='result'/>"}), takeOutcomes());
}

// A deadline has passed once the clock reaches it: at 99 nothing expires, at 100 both requests due
// at 100 do, in the order they were sent. The ids are j3 for late, j4 for early, j5 for never and
// j6 for same.
TEST_F(RequestEnd, DeadlinesPassOnTheApplicationsClock) {
    ask("late", 200);
    ask("early", 100);
    ask("never");
    ask("same", 100);
    EXPECT_EQ(0u, testling.expireRequests(99));
    EXPECT_EQ(2u, testling.expireRequests(100));
    EXPECT_EQ(Lines({"early timed-out", "same timed-out"}), takeOutcomes());
    // A clock that goes back expires nothing.
    EXPECT_EQ(0u, testling.expireRequests(50));
    // Even one tick before noDeadline only the request due at 200 expires; the one sent without a
    // deadline keeps waiting and is answered below.
    EXPECT_EQ(1u, testling.expireRequests(Session::noDeadline - 1));
    EXPECT_EQ(Lines({"late timed-out"}), takeOutcomes());
    serve("<iq from='ann@host/res' id='j3' type='result'/><iq from='ann@host/res' id='j5' type='result'/>");
    EXPECT_EQ(Lines({"never answer <iq from='ann@host/res' id='j5' type='result'/>"}), takeOutcomes());
    EXPECT_EQ(0u, testling.waitingHandlers());
}

// An error reply is an answer like a result and goes to the same handler. The deadline of 100 goes
// with the request, so a clock at 1000 finds nothing.
TEST_F(RequestEnd, AnsweredRequestLeavesNoDeadline) {
    ask("a", 100);
    serve("<iq from='ann@host/res' id='j3' type='error'/>");
    EXPECT_EQ(0u, testling.expireRequests(1000));
    EXPECT_EQ(Lines({"a answer <iq from='ann@host/res' id='j3' type='error'/>"}), takeOutcomes());
}

// The unanswered handler runs inside sendRequest itself, and the empty id shows that nothing was
// sent. The first take discards what disconnecting wrote, so the second one can prove that no
// request went out.
TEST_F(RequestEnd, RequestOnAClosedSessionEndsAtOnce) {
    testling.disconnect();
    take();
    Element request = Session::newRequest("get", "ann@host/res", "jabber:iq:private");
    EXPECT_EQ("", testling.sendRequest(request, answered("a"), unanswered("a"), 100));
    EXPECT_EQ(Lines({"a ended"}), takeOutcomes());
    EXPECT_EQ(Lines(), take());
    EXPECT_EQ(0u, testling.waitingHandlers());
}

// Both handlers wait under j3, and the second opens a new stream while the old one is still being
// ended. The request it sends there must not be swept up with the old ones, so exactly one is left
// waiting.
TEST_F(RequestEnd, HandlerThatReconnectsKeepsTheNewStreamsRequests) {
    ask("a");
    testling.registerIQ("j3", "ann@host/res", answered("b"), [this](Unanswered why) {
        outcomes.push_back(std::string("b ") + describe(why));
        // Another request told already, or about to be, is not told again.
        testling.cancelRequest("j3");
        testling.connect("host", Session::Password, "joe", "work", "secret", false, true);
        ask("new");
    });
    serve("</stream:stream>");
    EXPECT_EQ(Lines({"a ended", "b ended"}), takeOutcomes());
    EXPECT_EQ(1u, testling.waitingHandlers());
}

// The exception leaves through disconnect. The handler that threw is no longer waiting, and the
// one after it has not been told yet, so it can still be cancelled and told once.
TEST_F(RequestEnd, HandlerThatThrowsLeavesTheOthersWaiting) {
    testling.registerIQ("a", "", answered("a"), [](Unanswered) { throw std::runtime_error("a"); });
    testling.registerIQ("b", "", answered("b"), unanswered("b"));
    EXPECT_THROW(testling.disconnect(), std::runtime_error);
    EXPECT_EQ(1u, testling.waitingHandlers());
    EXPECT_EQ(1u, testling.cancelRequest("b"));
    EXPECT_EQ(Lines({"b cancelled"}), takeOutcomes());
}

// By the time the answer handler runs, its request is no longer waiting. Cancelling it from inside
// finds 0, and disconnecting from inside does not report it as ended.
TEST_F(RequestEnd, HandlerThatCancelsItselfWhileAnsweredIsCalledOnce) {
    testling.registerIQ(
        "a", "",
        [this](const Element&) {
            outcomes.push_back("answer");
            EXPECT_EQ(0u, testling.cancelRequest("a"));
            testling.disconnect();
        },
        unanswered("a"));
    serve("<iq id='a' type='result'/>");
    EXPECT_EQ(Lines({"answer"}), takeOutcomes());
    EXPECT_EQ(0u, testling.waitingHandlers());
}

// The handlers may refer to objects that are already gone when the session is, so destruction
// drops them without telling them, unlike disconnect.
TEST(RequestEndSession, DestroyedSessionCallsNoHandler) {
    int calls = 0;
    {
        Session session;
        session.connect("host", Session::Password, "joe", "work", "secret", false, false);
        session.registerIQ(
            "a", "", [&calls](const Element&) { ++calls; }, [&calls](Unanswered) { ++calls; });
    }
    EXPECT_EQ(0, calls);
}

// The heap of a session that reconnects a thousand times, leaving a hundred
// requests unanswered each time, half of them with handlers that cannot be
// told, returns to where it was.
TEST(RequestEndSession, ReconnectionsLeaveNoHandlerBehind) {
    Session session;
    int told = 0;
    const std::string header = test::serverHeader;
    auto reconnect = [&] {
        session.connect("host", Session::Password, "joe", "work", "secret", false, true);
        session.push(header.data(), static_cast<long>(header.size()));
        // Answers the login, whose request has id j1 on each new stream.
        session >> "<iq type='result' id='j1'/>";
        for (int i = 0; i < 100; ++i) {
            Element request = Session::newRequest("get", "ann@host/res", "jabber:iq:private");
            // Odd numbers get an unanswered handler and a deadline, which makes 50 of the 100
            // requests that can be told.
            if (i % 2)
                session.sendRequest(
                    request, [](const Element&) {}, [&told](Unanswered) { ++told; }, 1000 + i);
            else
                session.sendRequest(request, [](const Element&) {});
        }
        session >> "</stream:stream>";
    };
    // The first round runs before measuring, so memory the session allocates once and keeps counts
    // towards the baseline.
    reconnect();
    const std::size_t start = test::allocatedBytes();
    for (int round = 1; round < 1000; ++round) reconnect();
    // One round before the loop and 999 in it, each telling 50 handlers, make 50000.
    EXPECT_EQ(50 * 1000, told);
    EXPECT_EQ(0u, session.waitingHandlers());
    // Allows 5 percent of growth: a baseline of 100000 bytes may end at up to 105000.
    EXPECT_LE(test::allocatedBytes(), start + start / 20);
}

}  // namespace
