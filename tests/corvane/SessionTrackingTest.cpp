#include <corvane/Session.h>
#include <orlix/xpath/Query.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/SessionFixture.h"

using corvane::Packet;
using corvane::Session;
using orlix::Element;
using orlix::XPath::Query;
using test::out;
using Lines = std::vector<std::string>;

namespace {

class SessionTracking : public test::SessionFixture {
protected:
    SessionTracking() { logIn(); }

    // A handler that logs its name and the element it got.
    Session::Handler note(const std::string& name) {
        return [this, name](const Element& element) { log.push_back(name + " " + element.toString()); };
    }
};

// An object whose handlers die with it.
struct Listener : sigc::trackable {
    void onAnswer(const Element&) { ++calls; }
    int calls = 0;
};

TEST_F(SessionTracking, HandlersOfOneIDFireOnceInRegistrationOrder) {
    testling.registerIQ("q1", note("first"));
    testling.registerIQ("q2", note("other"));
    testling.registerIQ("q1", note("second"));
    serve("<iq id='q1' type='result'/><iq id='q1' type='result'/>");
    EXPECT_EQ(Lines({"first <iq id='q1' type='result'/>", "second <iq id='q1' type='result'/>"}), take());
}

TEST_F(SessionTracking, EmptyIDWaitsForAnIQWithoutID) {
    testling.registerIQ("", note("empty"));
    serve("<iq id='x' type='result'/><iq type='set'/>");
    EXPECT_EQ(Lines({"empty <iq type='set'/>"}), take());
}

TEST_F(SessionTracking, ErrorAnswerFiresTheHandler) {
    testling.registerIQ("q1", note("answer"));
    serve("<iq id='q1' type='error'><error code='404'/></iq>");
    EXPECT_EQ(Lines({"answer <iq id='q1' type='error'><error code='404'/></iq>"}), take());
}

TEST_F(SessionTracking, HandlerRegisteredUnderTheServedIDWaitsForTheNextIQ) {
    testling.registerIQ("q1", [this](const Element&) {
        log.push_back("first");
        testling.registerIQ("q1", note("later"));
    });
    serve("<iq id='q1'/>");
    EXPECT_EQ(Lines({"first"}), take());
    serve("<iq id='q1'/>");
    EXPECT_EQ(Lines({"later <iq id='q1'/>"}), take());
}

TEST_F(SessionTracking, HandlerOfADestroyedObjectIsReleased) {
    auto* listener = new Listener;
    testling.registerIQ("q1", sigc::mem_fun(*listener, &Listener::onAnswer));
    testling.registerIQ("q1", note("alive"));
    delete listener;
    serve("<iq id='q1'/>");
    EXPECT_EQ(Lines({"alive <iq id='q1'/>"}), take());
}

TEST_F(SessionTracking, FailingHandlerStaysWithThoseAfterIt) {
    bool fail = true;
    testling.registerIQ("q1", note("before"));
    testling.registerIQ("q1", [&](const Element&) {
        log.push_back("failing");
        if (fail) throw 42;
    });
    testling.registerIQ("q1", note("after"));
    EXPECT_THROW(serve("<iq id='q1'/>"), int);
    EXPECT_EQ(Lines({"before <iq id='q1'/>", "failing"}), take());
    fail = false;
    serve("<iq id='q1'/><iq id='q1'/>");
    EXPECT_EQ(Lines({"failing", "after <iq id='q1'/>"}), take());
}

TEST_F(SessionTracking, QueryNamespaceSendsAGetAndPassesTheAnswerOn) {
    testling.queryNamespace("jabber:iq:private", note("answer"), "");
    testling.queryNamespace("jabber:iq:roster", note("unused"), "host");
    EXPECT_EQ(out({"<iq id='j3' type='get'><query xmlns='jabber:iq:private'/></iq>",
                   "<iq id='j4' to='host' type='get'><query xmlns='jabber:iq:roster'/></iq>"}),
              take());
    serve("<iq id='j3' type='result'><query xmlns='jabber:iq:private'><a/></query></iq>");
    EXPECT_EQ(Lines({"answer <iq id='j3' type='result'><query xmlns='jabber:iq:private'><a/></query></iq>",
                     "iq <iq id='j3' type='result'><query xmlns='jabber:iq:private'><a/></query></iq>"}),
              take());
}

TEST_F(SessionTracking, IQWithoutQueryReachesOnlyItsHandler) {
    testling.registerIQ("v1", note("answer"));
    serve("<iq id='v1' type='result'><vCard xmlns='vcard-temp'/></iq>");
    EXPECT_EQ(Lines({"answer <iq id='v1' type='result'><vCard xmlns='vcard-temp'/></iq>"}), take());
}

TEST_F(SessionTracking, IncomingQueriesFireInOrderAfterTheSignal) {
    testling.registerXPath("/message", note("second"), true);
    testling.registerXPath("/presence", note("never"), true);
    testling.registerXPath("/message/body", note("third"), true);
    serve("<message from='a@h'><body>x</body></message>");
    Lines logged = take();
    ASSERT_EQ(3u, logged.size());
    EXPECT_EQ(0u, logged[0].rfind("message a@h", 0));
    EXPECT_EQ("second <message from='a@h'><body>x</body></message>", logged[1]);
    EXPECT_EQ("third <message from='a@h'><body>x</body></message>", logged[2]);
}

TEST_F(SessionTracking, OutgoingQueriesSeePacketsOnly) {
    testling.registerXPath("/message", note("outgoing"), false);
    testling << "<message/>";
    EXPECT_EQ(out({"<message/>"}), take());
    testling << Packet("message");
    EXPECT_EQ(Lines({"outgoing <message/>", "packet <message/>", "out <message/>"}), take());
    serve("<message/>");
    Lines logged = take();
    ASSERT_EQ(1u, logged.size());
    EXPECT_EQ(0u, logged[0].rfind("message ", 0));
}

TEST_F(SessionTracking, UnregisteredQueryNoLongerFires) {
    Query* incoming = testling.registerXPath("/foo", note("in"), true);
    Query* outgoing = testling.registerXPath("/foo", note("out"), false);
    testling.unregisterXPath(incoming, true);
    // The wrong direction still finds the query.
    testling.unregisterXPath(outgoing, true);
    serve("<foo/>");
    testling << Packet("foo");
    EXPECT_EQ(Lines({"other <foo/>", "packet <foo/>", "out <foo/>"}), take());
}

TEST_F(SessionTracking, UnregisteringTwiceIsHarmless) {
    Query* query = testling.registerXPath("/foo", note("in"), true);
    Query* kept = testling.registerXPath("/foo", note("kept"), true);
    testling.unregisterXPath(query, true);
    testling.unregisterXPath(query, false);
    serve("<foo/>");
    EXPECT_EQ(Lines({"other <foo/>", "kept <foo/>"}), take());
    testling.unregisterXPath(kept, false);
}

TEST_F(SessionTracking, MalformedQueryRegistersNothing) {
    testing::internal::CaptureStderr();
    EXPECT_THROW(testling.registerXPath("/a[]", note("never"), true), Query::Invalid);
    testing::internal::GetCapturedStderr();
    serve("<a/>");
    EXPECT_EQ(Lines({"other <a/>"}), take());
}

TEST_F(SessionTracking, QueryRegisteredDuringAWalkWaitsForTheNextStanza) {
    testling.registerXPath("/foo", [this](const Element&) {
        log.push_back("first");
        testling.registerXPath("/foo", note("added"), true);
    }, true);
    serve("<foo/>");
    EXPECT_EQ(Lines({"other <foo/>", "first"}), take());
    serve("<foo/>");
    EXPECT_EQ(Lines({"other <foo/>", "first", "added <foo/>"}), take());
}

TEST_F(SessionTracking, QueryUnregisteredDuringAWalkIsNotCalledAgain) {
    Query* later = nullptr;
    Query* self = nullptr;
    self = testling.registerXPath("/foo", [&](const Element&) {
        log.push_back("self");
        testling.unregisterXPath(later, true);
        testling.unregisterXPath(self, true);
    }, true);
    later = testling.registerXPath("/foo", note("later"), true);
    serve("<foo/>");
    serve("<foo/>");
    EXPECT_EQ(Lines({"other <foo/>", "self", "other <foo/>"}), take());
}

TEST_F(SessionTracking, OutgoingQueryUnregisteredFromAnIncomingOneIsDeletedAfterTheWalk) {
    Query* outgoing = testling.registerXPath("/message", [&](const Element&) {
        log.push_back("outgoing");
        testling.unregisterXPath(outgoing, false);
    }, false);
    testling.registerXPath("/foo", [&](const Element&) {
        testling << Packet("message");
        testling << Packet("message");
    }, true);
    serve("<foo/>");
    EXPECT_EQ(Lines({"other <foo/>", "outgoing", "packet <message/>", "out <message/>", "packet <message/>",
                     "out <message/>"}),
              take());
}

TEST_F(SessionTracking, OutgoingQueryRegisteredDuringAWalkWaitsForTheNextPacket) {
    testling.registerXPath("/message", [this](const Element&) {
        log.push_back("first");
        testling.registerXPath("/message", note("added"), false);
    }, false);
    testling << Packet("message");
    EXPECT_EQ(Lines({"first", "packet <message/>", "out <message/>"}), take());
    testling << Packet("message");
    EXPECT_EQ(Lines({"first", "added <message/>", "packet <message/>", "out <message/>"}), take());
}

TEST_F(SessionTracking, RunningQueryUnregisteredFromANestedWalkIsDeletedAfterBoth) {
    Query* incoming = nullptr;
    testling.registerXPath("/message", [&](const Element&) {
        log.push_back("outgoing");
        testling.unregisterXPath(incoming, true);
    }, false);
    incoming = testling.registerXPath("/foo", [&](const Element& foo) {
        testling << Packet("message");
        // The query of this very handler is unregistered by now; the
        // stanza it is running on is still there.
        log.push_back("incoming done " + foo.getName());
    }, true);
    serve("<foo/><foo/>");
    EXPECT_EQ(Lines({"other <foo/>", "outgoing", "packet <message/>", "out <message/>", "incoming done foo",
                     "other <foo/>"}),
              take());
}

TEST_F(SessionTracking, QueryHandlerOfADestroyedObjectIsReleased) {
    auto* listener = new Listener;
    testling.registerXPath("/foo", sigc::mem_fun(*listener, &Listener::onAnswer), true);
    testling.registerXPath("/foo", note("alive"), true);
    delete listener;
    serve("<foo/>");
    EXPECT_EQ(Lines({"other <foo/>", "alive <foo/>"}), take());
}

}  // namespace
