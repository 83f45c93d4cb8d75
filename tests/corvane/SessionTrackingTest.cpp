/*
 * Checks how a Session matches received iqs to waiting handlers by id, sender and type, and how
 * XPath queries fire for incoming and outgoing stanzas. The handlers append lines to the fixture's
 * log, stanzas come in through serve() or leave through testling, and take() hands the log over
 * and empties it. An expected list therefore covers only what happened since the previous take(),
 * and its order is part of the check: handlers, signals and output all write to the same log. The
 * later tests change the registrations while a handler is running, where the order of calls and
 * the lifetime of a query matter most.
 */
#include <corvane/Session.h>
#include <orlix/xpath/Query.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/SessionFixture.h"
#include "support/XML.h"

using corvane::Packet;
using corvane::Session;
using orlix::Element;
using orlix::XPath::Query;
using test::out;
using Lines = std::vector<std::string>;

namespace {

// The login runs before the test body, and the first request a body sends gets the id j3. The
// literal ids j3, j4 and j5 below rest on that, so a change in the number of ids used up
// beforehand shifts them.
class SessionTracking : public test::SessionFixture {
protected:
    SessionTracking() { logIn(); }

    // A handler that logs its name and the element it got.
    Session::Handler note(const std::string& name) {
        // The name is captured by value because the handler runs long after note() has returned.
        return [this, name](const Element& element) { log.push_back(name + " " + element.toString()); };
    }
};

// An object whose handlers die with it.
struct Listener : sigc::trackable {
    // A slot made with sigc::mem_fun on a trackable object is emptied by that object's destructor,
    // so no call through it can reach freed memory. A lambda holding a plain pointer would have no
    // such protection.
    void onAnswer(const Element&) { ++calls; }
    int calls = 0;
};

// A handler is used up by the answer it gets. The first q1 iq fires both q1 handlers, the second
// finds none left, and q2 in between shows that other ids are not touched.
TEST_F(SessionTracking, HandlersOfOneIDFireOnceInRegistrationOrder) {
    testling.registerIQ("q1", note("first"));
    testling.registerIQ("q2", note("other"));
    testling.registerIQ("q1", note("second"));
    serve("<iq id='q1' type='result'/><iq id='q1' type='result'/>");
    EXPECT_EQ(Lines({"first <iq id='q1' type='result'/>", "second <iq id='q1' type='result'/>"}), take());
}

// The empty id is matched literally and is no wildcard: the iq with id x passes the handler by,
// and the one without an id fires it.
TEST_F(SessionTracking, EmptyIDWaitsForAnIQWithoutID) {
    testling.registerIQ("", note("empty"));
    serve("<iq id='x' type='result'/><iq type='result'/>");
    EXPECT_EQ(Lines({"empty <iq type='result'/>"}), take());
}

// The handler gets the whole element, so telling an error from a result is up to the handler.
TEST_F(SessionTracking, ErrorAnswerFiresTheHandler) {
    testling.registerIQ("q1", note("answer"));
    serve("<iq id='q1' type='error'><error code='404'/></iq>");
    EXPECT_EQ(Lines({"answer <iq id='q1' type='error'><error code='404'/></iq>"}), take());
}

// The handlers for an id must be settled before the first of them runs. If the new one joined the
// list being worked through, it would fire for the very iq that caused its registration.
TEST_F(SessionTracking, HandlerRegisteredUnderTheServedIDWaitsForTheNextIQ) {
    testling.registerIQ("q1", [this](const Element&) {
        log.push_back("first");
        testling.registerIQ("q1", note("later"));
    });
    serve("<iq id='q1' type='result'/>");
    EXPECT_EQ(Lines({"first"}), take());
    serve("<iq id='q1' type='result'/>");
    EXPECT_EQ(Lines({"later <iq id='q1' type='result'/>"}), take());
}

TEST_F(SessionTracking, HandlerOfADestroyedObjectIsReleased) {
    auto* listener = new Listener;
    testling.registerIQ("q1", sigc::mem_fun(*listener, &Listener::onAnswer));
    testling.registerIQ("q1", note("alive"));
    // The listener dies while its handler is still waiting, so the answer meets a dead slot first
    // and must still reach the live handler behind it.
    delete listener;
    serve("<iq id='q1' type='result'/>");
    EXPECT_EQ(Lines({"alive <iq id='q1' type='result'/>"}), take());
}

// Handlers are used up one at a time, not as a batch. When the second of three throws, the first
// is already gone, while the thrower and the one after it keep waiting for the next answer.
TEST_F(SessionTracking, FailingHandlerStaysWithThoseAfterIt) {
    bool fail = true;
    testling.registerIQ("q1", note("before"));
    testling.registerIQ("q1", [&](const Element&) {
        log.push_back("failing");
        if (fail) throw 42;
    });
    testling.registerIQ("q1", note("after"));
    // The exception is not swallowed on the way: it passes through the session and out of serve().
    EXPECT_THROW(serve("<iq id='q1' type='result'/>"), int);
    EXPECT_EQ(Lines({"before <iq id='q1' type='result'/>", "failing"}), take());
    fail = false;
    // The first iq fires the two remaining handlers, this time without a throw; the second shows
    // that they are now used up as well.
    serve("<iq id='q1' type='result'/><iq id='q1' type='result'/>");
    EXPECT_EQ(Lines({"failing", "after <iq id='q1' type='result'/>"}), take());
}

TEST_F(SessionTracking, QueryNamespaceSendsAGetAndPassesTheAnswerOn) {
    // An empty addressee leaves out the "to" attribute altogether, as the first expected stanza
    // shows.
    testling.queryNamespace("jabber:iq:private", note("answer"), "");
    testling.queryNamespace("jabber:iq:roster", note("unused"), "host");
    EXPECT_EQ(out({"<iq id='j3' type='get'><query xmlns='jabber:iq:private'/></iq>",
                   "<iq id='j4' to='host' type='get'><query xmlns='jabber:iq:roster'/></iq>"}),
              take());
    // The answer is delivered twice, first to the waiting handler and then to the iq signal, which
    // accounts for the second line.
    serve("<iq id='j3' type='result'><query xmlns='jabber:iq:private'><a/></query></iq>");
    EXPECT_EQ(Lines({"answer <iq id='j3' type='result'><query xmlns='jabber:iq:private'><a/></query></iq>",
                     "iq <iq id='j3' type='result'><query xmlns='jabber:iq:private'><a/></query></iq>"}),
              take());
}

// Who may answer a request: its addressee, compared as a JID, with an iq of
// type result or error. For a request without "to" the server answers for the
// account. Every other iq with the id is dispatched like any other stanza and
// the request goes on waiting.
struct SenderCase {
    // Becomes the suffix of the test name, so it has to be unique and made of characters that
    // googletest accepts there.
    const char* name;
    // Empty for a request without "to", which is then judged by the rules for the account.
    const char* to;
    // The attributes of the received iq besides its id.
    const char* attributes;
    // Whether the iq counts as the answer and uses up the waiting handler.
    bool answers;
};

class SessionAnswerSender : public SessionTracking, public ::testing::WithParamInterface<SenderCase> {};

// Each case sends one request, serves one iq with the matching id and takes the log apart from
// both ends: the answer, if there is one, comes first, a refusal last, and the iq signal just
// before the refusal. A genuine answer at the end shows whether the request was still waiting.
TEST_P(SessionAnswerSender, OnlyTheAddresseeAnswers) {
    const SenderCase& c = GetParam();
    testling.queryNamespace("jabber:iq:private", note("answer"), c.to);
    // Drops the line for the sent request, so that the front of the next log belongs to the
    // received iq.
    take();
    const std::string iq = "<iq " + std::string(c.attributes) + " id='j3'><query xmlns='jabber:iq:private'/></iq>";
    serve(iq);
    Lines logged = take();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(c.answers, logged.front().rfind("answer ", 0) == 0) << logged.front();
    // Answer or not, the stanza goes on like any iq with a query; a get or a
    // set that nothing takes is refused after it.
    const std::unique_ptr<Element> received = test::parseXML(iq.c_str());
    const bool request = received->cmpAttrib("type", "get") || received->cmpAttrib("type", "set");
    const Lines refusal = request ? test::refused("j3", received->getAttrib("from")) : Lines();
    // Strictly greater, because the iterator arithmetic below must stay within the log and back()
    // needs one entry left after the refusal is cut off.
    ASSERT_GT(logged.size(), refusal.size());
    EXPECT_EQ(refusal, Lines(logged.end() - static_cast<long>(refusal.size()), logged.end()));
    logged.resize(logged.size() - refusal.size());
    EXPECT_EQ(0u, logged.back().rfind("iq ", 0)) << logged.back();
    // isAnswer must agree with the dispatch. It is asked after the handler may already be gone, so
    // its verdict can depend only on the iq and the addressee, not on a request still waiting.
    EXPECT_EQ(c.answers, testling.isAnswer(*test::parseXML(iq.c_str()), c.to));

    // The real answer still reaches a request that is waiting.
    const std::string real =
        std::string("<iq ") + (*c.to ? "from='" + std::string(c.to) + "' " : "") + "id='j3' type='result'/>";
    // This iq has no query child, so the iq signal logs nothing. The log stays empty if the
    // handler was used up before and holds just the answer otherwise.
    serve(real);
    EXPECT_EQ(c.answers ? Lines() : Lines({"answer " + test::parseXML(real.c_str())->toString()}), take());
}

// Node and domain compare without regard to case, the resource exactly: ANN@Host/res matches
// ann@host/res, but ann@host/RES does not. A request without "to" accepts an iq with no sender,
// from joe@host, from joe@host/work or from the bare server host, but not from another resource of
// the account. An empty "from" differs from a missing one and is not accepted in either group.
INSTANTIATE_TEST_SUITE_P(
    Senders, SessionAnswerSender,
    ::testing::Values(SenderCase{"Addressee", "ann@host/res", "from='ann@host/res' type='result'", true},
                      SenderCase{"AddresseesError", "ann@host/res", "from='ann@host/res' type='error'", true},
                      SenderCase{"NodeAndDomainInOtherCase", "ann@host/res", "from='ANN@Host/res' type='result'", true},
                      SenderCase{"ResourceInOtherCase", "ann@host/res", "from='ann@host/RES' type='result'", false},
                      SenderCase{"OtherResource", "ann@host/res", "from='ann@host/other' type='result'", false},
                      SenderCase{"BareJIDOfTheAddressee", "ann@host/res", "from='ann@host' type='result'", false},
                      SenderCase{"Contact", "ann@host/res", "from='eve@host/x' type='result'", false},
                      SenderCase{"OtherDomain", "ann@host/res", "from='ann@evil/res' type='result'", false},
                      SenderCase{"TheServer", "ann@host/res", "from='host' type='result'", false},
                      SenderCase{"NoSender", "ann@host/res", "type='result'", false},
                      SenderCase{"EmptySender", "ann@host/res", "from='' type='result'", false},
                      SenderCase{"GetFromTheAddressee", "ann@host/res", "from='ann@host/res' type='get'", false},
                      SenderCase{"SetFromTheAddressee", "ann@host/res", "from='ann@host/res' type='set'", false},
                      SenderCase{"NoType", "ann@host/res", "from='ann@host/res'", false},
                      SenderCase{"ServiceInOtherCase", "conf.host", "from='Conf.HOST' type='result'", true},
                      SenderCase{"ServiceWithAResource", "conf.host", "from='conf.host/x' type='result'", false},
                      SenderCase{"AccountRequestWithoutSender", "", "type='result'", true},
                      SenderCase{"AccountRequestFromTheBareJID", "", "from='JOE@host' type='result'", true},
                      SenderCase{"AccountRequestFromTheFullJID", "", "from='joe@host/work' type='error'", true},
                      SenderCase{"AccountRequestFromAnotherResource", "", "from='joe@host/other' type='result'", false},
                      SenderCase{"AccountRequestFromTheServer", "", "from='HOST' type='result'", true},
                      SenderCase{"AccountRequestFromAServerResource", "", "from='host/x' type='result'", false},
                      SenderCase{"AccountRequestFromAnotherServer", "", "from='evil' type='result'", false},
                      SenderCase{"AccountRequestFromAContact", "", "from='eve@host' type='result'", false},
                      SenderCase{"AccountRequestFromAnEmptySender", "", "from='' type='result'", false},
                      SenderCase{"AccountRequestGetWithoutSender", "", "type='get'", false}),
    [](const ::testing::TestParamInfo<SenderCase>& test) { return std::string(test.param.name); });

// Two handlers share the id but are judged separately. The iq from eve@host uses up only the one
// registered without a sender; the other waits on until conf.host answers.
TEST_F(SessionTracking, RegisteredHandlerNamesItsSender) {
    testling.registerIQ("q1", "conf.host", note("checked"));
    testling.registerIQ("q1", note("unchecked"));
    serve("<iq from='eve@host' id='q1' type='result'/>");
    EXPECT_EQ(Lines({"unchecked <iq from='eve@host' id='q1' type='result'/>"}), take());
    serve("<iq from='conf.host' id='q1' type='result'/>");
    EXPECT_EQ(Lines({"checked <iq from='conf.host' id='q1' type='result'/>"}), take());
}

TEST_F(SessionTracking, HandlerWithoutSenderTakesOnlyResultsAndErrors) {
    testling.registerIQ("q1", note("answer"));
    // Three iqs but two refusals: the one without a type neither fires the handler nor is refused.
    // None of the three uses up the handler, as the error below still reaches it.
    serve("<iq id='q1' type='get'/><iq id='q1' type='set'/><iq id='q1'/>");
    // The requests are refused like any that nothing takes.
    EXPECT_EQ(test::concat(test::refused("q1"), test::refused("q1")), take());
    serve("<iq from='anyone@anywhere' id='q1' type='error'/>");
    EXPECT_EQ(Lines({"answer <iq from='anyone@anywhere' id='q1' type='error'/>"}), take());
}

TEST_F(SessionTracking, SendRequestGivesTheIDAndWaitsForTheAddressee) {
    Element request = Session::newRequest("set", "store.host", "jabber:iq:private");
    request.findElement("query")->addElement("note", "milk", false);
    testling.sendRequest(request, note("answer"));
    // Sending the same element again replaces its id, so this goes out as j4 and not as a second
    // j3. No handler waits for it.
    testling.sendRequest(request);
    Element browse = Session::newRequest("get", "", "jabber:iq:browse", "item");
    // An empty handler is allowed. AsPacket also takes the stanza past the packet signal, hence
    // the extra packet line that the two requests above do not have.
    testling.sendRequest(browse, Session::Handler(), Session::AsPacket);
    EXPECT_EQ(Lines({"out <iq id='j3' to='store.host' type='set'><query xmlns='jabber:iq:private'><note>milk</note>"
                     "</query></iq>",
                     "out <iq id='j4' to='store.host' type='set'><query xmlns='jabber:iq:private'><note>milk</note>"
                     "</query></iq>",
                     "packet <iq id='j5' type='get'><item xmlns='jabber:iq:browse'/></iq>",
                     "out <iq id='j5' type='get'><item xmlns='jabber:iq:browse'/></iq>"}),
              take());
    // The id is written into the caller's element, which is how a caller learns it.
    EXPECT_EQ("j5", browse.getAttrib("id"));
    // The first iq has the right id but no sender, so it is no answer from store.host; the second
    // belongs to the request without a handler. Only the third fits both id and addressee.
    serve(
        "<iq id='j3' type='result'/><iq from='store.host' id='j4' type='result'/><iq from='store.host' id='j3' "
        "type='result'/>");
    EXPECT_EQ(Lines({"answer <iq from='store.host' id='j3' type='result'/>"}), take());
}

TEST_F(SessionTracking, IQWithoutQueryReachesOnlyItsHandler) {
    testling.registerIQ("v1", note("answer"));
    serve("<iq id='v1' type='result'><vCard xmlns='vcard-temp'/></iq>");
    EXPECT_EQ(Lines({"answer <iq id='v1' type='result'><vCard xmlns='vcard-temp'/></iq>"}), take());
}

// The query that does not match sits between two that do, so the walk has to go on past it and
// keep the order of registration.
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
    // Raw text goes straight out without meeting the queries or the packet signal. Only a Packet
    // passes through all three steps, in the order query, signal, output.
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
    // By now the pointer may refer to a query that no longer exists, so unregisterXPath can only
    // search for it among the registered ones and must not follow it. The kept query shows that a
    // failed search removes nothing else.
    testling.unregisterXPath(query, false);
    serve("<foo/>");
    EXPECT_EQ(Lines({"other <foo/>", "kept <foo/>"}), take());
    testling.unregisterXPath(kept, false);
}

TEST_F(SessionTracking, MalformedQueryRegistersNothing) {
    // Keeps anything printed about the bad expression out of the test output. The capture has to
    // be ended by fetching the text, even though it is not used.
    testing::internal::CaptureStderr();
    EXPECT_THROW(testling.registerXPath("/a[]", note("never"), true), Query::Invalid);
    testing::internal::GetCapturedStderr();
    serve("<a/>");
    EXPECT_EQ(Lines({"other <a/>"}), take());
}

TEST_F(SessionTracking, QueryRegisteredDuringAWalkWaitsForTheNextStanza) {
    testling.registerXPath(
        "/foo",
        [this](const Element&) {
            log.push_back("first");
            testling.registerXPath("/foo", note("added"), true);
        },
        true);
    serve("<foo/>");
    EXPECT_EQ(Lines({"other <foo/>", "first"}), take());
    // The query added by the first stanza fires now. The first handler also adds another one
    // during this walk, and that one stays silent, so "added" appears once and not twice.
    serve("<foo/>");
    EXPECT_EQ(Lines({"other <foo/>", "first", "added <foo/>"}), take());
}

TEST_F(SessionTracking, QueryUnregisteredDuringAWalkIsNotCalledAgain) {
    Query* later = nullptr;
    Query* self = nullptr;
    // The handler reads both pointers by reference when it runs, not when it is registered, so
    // they are set by the time the stanza is served.
    self = testling.registerXPath(
        "/foo",
        [&](const Element&) {
            log.push_back("self");
            testling.unregisterXPath(later, true);
            testling.unregisterXPath(self, true);
        },
        true);
    later = testling.registerXPath("/foo", note("later"), true);
    serve("<foo/>");
    serve("<foo/>");
    // Within the first stanza the later query is skipped although the walk had yet to reach it.
    // The second stanza finds neither query and leaves only the signal's line.
    EXPECT_EQ(Lines({"other <foo/>", "self", "other <foo/>"}), take());
}

// The outgoing walk is nested in an incoming one that is still running. Removal must take effect
// at once, so the second packet no longer fires the query, even while its deletion has to wait.
TEST_F(SessionTracking, OutgoingQueryUnregisteredFromAnIncomingOneIsDeletedAfterTheWalk) {
    Query* outgoing = testling.registerXPath(
        "/message",
        [&](const Element&) {
            log.push_back("outgoing");
            testling.unregisterXPath(outgoing, false);
        },
        false);
    testling.registerXPath(
        "/foo",
        [&](const Element&) {
            testling << Packet("message");
            testling << Packet("message");
        },
        true);
    serve("<foo/>");
    EXPECT_EQ(Lines({"other <foo/>", "outgoing", "packet <message/>", "out <message/>", "packet <message/>",
                     "out <message/>"}),
              take());
}

TEST_F(SessionTracking, OutgoingQueryRegisteredDuringAWalkWaitsForTheNextPacket) {
    testling.registerXPath(
        "/message",
        [this](const Element&) {
            log.push_back("first");
            testling.registerXPath("/message", note("added"), false);
        },
        false);
    testling << Packet("message");
    EXPECT_EQ(Lines({"first", "packet <message/>", "out <message/>"}), take());
    // The query added by the first packet fires here, while the one added during this second walk
    // does not.
    testling << Packet("message");
    EXPECT_EQ(Lines({"first", "added <message/>", "packet <message/>", "out <message/>"}), take());
}

// The incoming handler sends a packet, and the outgoing handler unregisters the incoming query
// while that handler is still on the stack. Deleting the query right away, or at the end of the
// inner walk, could destroy the closure that is about to resume.
TEST_F(SessionTracking, RunningQueryUnregisteredFromANestedWalkIsDeletedAfterBoth) {
    Query* incoming = nullptr;
    testling.registerXPath(
        "/message",
        [&](const Element&) {
            log.push_back("outgoing");
            testling.unregisterXPath(incoming, true);
        },
        false);
    incoming = testling.registerXPath(
        "/foo",
        [&](const Element& foo) {
            testling << Packet("message");
            // The query of this very handler is unregistered by now; the
            // stanza it is running on is still there.
            log.push_back("incoming done " + foo.getName());
        },
        true);
    // The second foo logs only the signal's line: its query is gone, and with it the packet that
    // would have fired the outgoing one.
    serve("<foo/><foo/>");
    EXPECT_EQ(
        Lines({"other <foo/>", "outgoing", "packet <message/>", "out <message/>", "incoming done foo", "other <foo/>"}),
        take());
}

TEST_F(SessionTracking, QueryHandlerOfADestroyedObjectIsReleased) {
    auto* listener = new Listener;
    testling.registerXPath("/foo", sigc::mem_fun(*listener, &Listener::onAnswer), true);
    testling.registerXPath("/foo", note("alive"), true);
    // The query itself stays registered with a dead slot, so a matching stanza must pass over it
    // and go on to the next query.
    delete listener;
    serve("<foo/>");
    EXPECT_EQ(Lines({"other <foo/>", "alive <foo/>"}), take());
}

}  // namespace
