/*
 * Feeds requests to a logged-in session and checks which ones it answers by itself, with what
 * text, and which it leaves to the application. The fixture logs in before each test body; serve()
 * then delivers a stanza, and sent() reduces the log to the texts that went out. Tables cross
 * senders with kinds of request, list the ways an application takes a request over, and probe the
 * length limits of ids and addresses. Expected answers are compared as whole strings, so the order
 * of attributes and the escaping count too.
 */
#include <corvane/Session.h>
#include <orlix/xpath/Query.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/SessionFixture.h"

using corvane::Packet;
using corvane::Session;
using orlix::Element;
using Lines = std::vector<std::string>;

namespace {

// A logged-in session (joe@host/work) of which only the sent texts count.
class SessionOwedAnswers : public test::SessionFixture {
protected:
    // Runs before the test body, so derived fixtures start with a session already logged in.
    SessionOwedAnswers() { logIn(); }

    // Takes the whole log but keeps the lines that start with "out ", without those four
    // characters. The other lines are lost, so a test that also needs signals must call take()
    // instead. A second call returns what was sent since the first.
    Lines sent() {
        Lines texts;
        for (const std::string& line : take())
            if (line.rfind("out ", 0) == 0) texts.push_back(line.substr(4));
        return texts;
    }
};

// The tail of a refusal, beginning at the type attribute. Tests put "<iq id='...' to='...' "
// before it, the order in which the session writes its attributes.
const char* const refusal =
    "type='error'><error type='cancel'><service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>";

// Who sends a request: its "from" attribute (none for the server acting for
// the account) and the "to" of an answer to it.
struct Sender {
    const char* name;
    // Starts with a space so that it can be pasted right after "<iq"; an empty string leaves the
    // attribute out.
    const char* from;
    // Repeats the sender's address as the recipient. A request without a from is answered without
    // a to.
    const char* answerTo;
};

const Sender senders[] = {
    {"Server", " from='host'", " to='host'"},
    {"NoFrom", "", ""},
    {"Contact", " from='ann@host/res'", " to='ann@host/res'"},
    {"OwnResource", " from='joe@host/other'", " to='joe@host/other'"},
};

// A received iq and what is sent back: the answer's text after its address
// ("" for silence).
struct RequestKind {
    const char* name;
    const char* attributes;  // besides from and id
    const char* payload;
    const char* answer;
};

// The type decides first: get and set are owed an answer, while result, error, a missing type and
// an unknown one get silence even with a payload the session knows. Among the former, a known
// payload under the wrong type, such as a ping with set, is refused like an unknown one, and so is
// an empty request.
const RequestKind kinds[] = {
    {"PingGet", "type='get'", "<ping xmlns='urn:xmpp:ping'/>", "type='result'/>"},
    {"PingSet", "type='set'", "<ping xmlns='urn:xmpp:ping'/>", refusal},
    {"VCardGet", "type='get'", "<vCard xmlns='vcard-temp'/>", refusal},
    {"PrivateSet", "type='set'", "<query xmlns='jabber:iq:private'/>", refusal},
    {"TimeGet", "type='get'", "<query xmlns='jabber:iq:time'/>", refusal},
    {"EntityTimeGet", "type='get'", "<time xmlns='urn:xmpp:time'/>", refusal},
    {"EmptyGet", "type='get'", "", refusal},
    {"VersionSet", "type='set'", "<query xmlns='jabber:iq:version'/>", refusal},
    {"LastGet", "type='get'", "<query xmlns='jabber:iq:last'/>",
     "type='result'><query seconds='' xmlns='jabber:iq:last'/></iq>"},
    {"PingResult", "type='result'", "<ping xmlns='urn:xmpp:ping'/>", ""},
    {"QueryResult", "type='result'", "<query xmlns='jabber:iq:private'/>", ""},
    {"Error", "type='error'", "<error type='cancel'/>", ""},
    {"NoType", "", "<ping xmlns='urn:xmpp:ping'/>", ""},
    {"OtherType", "type='push'", "<ping xmlns='urn:xmpp:ping'/>", ""},
};

// Holds copies, so a case does not depend on the tables.
struct OwedCase {
    Sender sender;
    RequestKind kind;
};

// Four senders times fourteen kinds give 56 cases.
std::vector<OwedCase> owedCases() {
    std::vector<OwedCase> cases;
    for (const Sender& sender : senders)
        for (const RequestKind& kind : kinds) cases.push_back({sender, kind});
    return cases;
}

class SessionOwedAnswer : public SessionOwedAnswers, public ::testing::WithParamInterface<OwedCase> {};

TEST_P(SessionOwedAnswer, AnswerOrSilence) {
    const OwedCase& c = GetParam();
    serve("<iq" + std::string(c.sender.from) + " id='r1' " + c.kind.attributes + ">" + c.kind.payload + "</iq>");
    // For Contact and PingGet this gives <iq id='r1' to='ann@host/res' type='result'/>. For
    // PingResult the kind's answer is empty, and the expected text stays empty as well.
    const std::string answer =
        *c.kind.answer ? "<iq id='r1'" + std::string(c.sender.answerTo) + " " + c.kind.answer : "";
    // Comparing the whole list also rules out a second answer after the right one.
    EXPECT_EQ(answer.empty() ? Lines() : Lines({answer}), sent());
}

INSTANTIATE_TEST_SUITE_P(Requests, SessionOwedAnswer, ::testing::ValuesIn(owedCases()),
                         [](const ::testing::TestParamInfo<OwedCase>& test) {
                             // For example PingGetFromServer.
                             return std::string(test.param.kind.name) + "From" + test.param.sender.name;
                         });

// A roster push is the server's: acknowledged with an empty result once
// applied. From anyone else it is neither applied nor answered.
struct PushCase {
    const char* name;
    const char* from;
    // Empty when the push must be ignored; the test derives from it whether the roster may change.
    const char* answer;
};

class SessionRosterPush : public SessionOwedAnswers, public ::testing::WithParamInterface<PushCase> {};

// A push from the wrong sender is met with silence, not with the refusal other unhandled requests
// get, and it leaves the roster as it was.
TEST_P(SessionRosterPush, AcknowledgedOnlyFromTheServer) {
    serve("<iq" + std::string(GetParam().from) +
          " id='p1' type='set'><query xmlns='jabber:iq:roster'><item jid='ann@host'/></query></iq>");
    const bool accepted = *GetParam().answer != '\0';
    EXPECT_EQ(accepted ? Lines({GetParam().answer}) : Lines(), sent());
    EXPECT_EQ(accepted, testling.roster().containsJID("ann@host"));
}

// Accepted are no sender at all, the account's own bare address and the bare server domain. A
// resource makes the difference: joe@host/other and host/x are ignored. Joe@Host shows that letter
// case does not matter and that the answer repeats the address as it was received.
INSTANTIATE_TEST_SUITE_P(
    Senders, SessionRosterPush,
    ::testing::Values(PushCase{"NoFrom", "", "<iq id='p1' type='result'/>"},
                      PushCase{"BareAccount", " from='Joe@Host'", "<iq id='p1' to='Joe@Host' type='result'/>"},
                      PushCase{"ServerDomain", " from='host'", "<iq id='p1' to='host' type='result'/>"},
                      PushCase{"OwnResource", " from='joe@host/other'", ""},
                      PushCase{"Contact", " from='ann@host/res'", ""},
                      PushCase{"ServerResource", " from='host/x'", ""}),
    [](const ::testing::TestParamInfo<PushCase>& test) { return std::string(test.param.name); });

// Without an id there is nothing an acknowledgement could refer to, but the change itself still
// counts.
TEST_F(SessionOwedAnswers, RosterPushWithoutIDIsAppliedUnanswered) {
    serve("<iq type='set'><query xmlns='jabber:iq:roster'><item jid='ann@host'/></query></iq>");
    EXPECT_EQ(Lines(), sent());
    EXPECT_TRUE(testling.roster().containsJID("ann@host"));
}

TEST_F(SessionOwedAnswers, PingReachesSigIQAfterItsAnswerAndThePathQueries) {
    testling.registerXPath(
        "/iq/ping", [this](const Element&) { log.push_back("query"); }, true);
    serve("<iq from='host' id='p' type='get'><ping xmlns='urn:xmpp:ping'/></iq>");
    // The answer comes first, logged once as a packet and once as text; the application's signal
    // and the path query follow. A path query on a ping therefore cannot hold the answer back.
    EXPECT_EQ(Lines({"packet <iq id='p' to='host' type='result'/>", "out <iq id='p' to='host' type='result'/>",
                     "iq <iq from='host' id='p' type='get'><ping xmlns='urn:xmpp:ping'/></iq>", "query"}),
              take());
}

// The ways an application takes a request over, and those that do not.
struct TakeOver {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*prepare)(Session& session);
    // Whether the session still refuses the request after this preparation.
    bool refused;
};

// The packet has no to attribute; a result with the id of the request is enough to count as its
// answer.
void answerAsPacket(Session& session) {
    session.sigIQ.connect([&session](const Element& iq) {
        Packet answer("iq");
        answer.getBaseElement().putAttrib("type", "result");
        answer.getBaseElement().putAttrib("id", iq.getAttrib("id"));
        session << answer;
    });
}

// Two things take a request over: a path query for received stanzas that matches it, or an answer
// of type result or error with its id. Merely listening on sigIQ does not. In the last row the
// application switches the refusal off altogether.
const TakeOver takeOvers[] = {
    {"Nothing", [](Session&) {}, true},
    {"SlotThatDoesNotAnswer", [](Session& session) { session.sigIQ.connect([](const Element&) {}); }, true},
    {"PathQuery",
     [](Session& session) {
         // Matches the request that the test serves, a get with a query child, so the request
         // counts as handled although the callback does nothing.
         session.registerXPath(
             "/iq[@type='get']/query", [](const Element&) {}, true);
     },
     false},
    {"PathQueryThatDoesNotMatch",
     [](Session& session) {
         session.registerXPath(
             "/iq[@type='set']", [](const Element&) {}, true);
     },
     true},
    {"OutgoingPathQuery",
     [](Session& session) {
         // The final false registers the query for sent stanzas, so it does not see the request.
         session.registerXPath(
             "/iq", [](const Element&) {}, false);
     },
     true},
    {"UnregisteredPathQuery",
     [](Session& session) {
         // The query is removed again before the request arrives and no longer takes anything.
         session.unregisterXPath(session.registerXPath(
                                     "/iq", [](const Element&) {}, true),
                                 true);
     },
     true},
    {"AnswerAsPacket", answerAsPacket, false},
    {"AnswerAsText",
     [](Session& session) {
         // Text written straight to the stream is recognised as an answer too, not just packets.
         session.sigIQ.connect(
             [&session](const Element&) { session << "<iq id='x1' to='ann@host/res' type='error'/>"; });
     },
     false},
    {"AnswerWithAnotherID",
     [](Session& session) {
         session.sigIQ.connect([&session](const Element&) { session << "<iq id='x2' type='result'/>"; });
     },
     true},
    {"RequestWithTheID",
     [](Session& session) {
         // The id is the right one, but the type get makes this a new request instead of an
         // answer.
         session.sigIQ.connect([&session](const Element&) { session << "<iq id='x1' type='get'/>"; });
     },
     true},
    {"TextThatIsNotXML",
     [](Session& session) { session.sigIQ.connect([&session](const Element&) { session << "<iq id='x1' <"; }); }, true},
    {"RefusalTurnedOff", [](Session& session) { session.setRefuseUnhandled(false); }, false},
};

class SessionTakeOver : public SessionOwedAnswers, public ::testing::WithParamInterface<TakeOver> {};

TEST_P(SessionTakeOver, RefusedUnlessTaken) {
    GetParam().prepare(testling);
    // Drops whatever the preparation has logged, so that the request starts with an empty log.
    take();
    serve("<iq from='ann@host/res' id='x1' type='get'><query xmlns='jabber:iq:private'/></iq>");
    Lines texts = sent();
    const std::string refused = std::string("<iq id='x1' to='ann@host/res' ") + refusal;
    // Counts instead of comparing the list, because some slots send a text of their own. The count
    // must be exactly 1 or 0, so a doubled refusal fails as well.
    EXPECT_EQ(GetParam().refused ? 1 : 0, std::count(texts.begin(), texts.end(), refused));
    // The refusal comes last, once the dispatch is over.
    EXPECT_TRUE(!GetParam().refused || texts.back() == refused);
}

INSTANTIATE_TEST_SUITE_P(Ways, SessionTakeOver, ::testing::ValuesIn(takeOvers),
                         [](const ::testing::TestParamInfo<TakeOver>& test) { return std::string(test.param.name); });

TEST_F(SessionOwedAnswers, AnswerSettlesOnlyItsOwnRequest) {
    // A slot pushes the server's next request, which is dispatched after this
    // one and answered by the application: only that one goes unrefused.
    testling.sigIQ.connect([this](const Element& iq) {
        // The id keeps the slot from pushing without end: the first request triggers the second,
        // and the second is answered.
        if (iq.cmpAttrib("id", "first"))
            serve("<iq from='host' id='second' type='get'><query xmlns='jabber:iq:private'/></iq>");
        else
            testling << "<iq id='second' to='host' type='result'/>";
    });
    serve("<iq from='host' id='first' type='get'><query xmlns='jabber:iq:private'/></iq>");
    // The refusal of the first goes out before the answer to the second, so the nested push is
    // queued until the first request is finished. The answer sent for the second must not settle
    // the first.
    EXPECT_EQ(Lines({std::string("<iq id='first' to='host' ") + refusal, "<iq id='second' to='host' type='result'/>"}),
              sent());
}

TEST_F(SessionOwedAnswers, NothingIsOwedOnAClosedStream) {
    testling.disconnect();
    take();
    // One stanza for each automatic reply: a ping, a request nobody handles and a roster push.
    serve(
        "<iq from='host' id='p' type='get'><ping xmlns='urn:xmpp:ping'/></iq>"
        "<iq from='host' id='q' type='get'><query xmlns='jabber:iq:private'/></iq>"
        "<iq id='r' type='set'><query xmlns='jabber:iq:roster'><item jid='ann@host'/></query></iq>");
    EXPECT_EQ(Lines(), sent());
}

// Before the session has logged in, neither pings nor unhandled requests nor
// roster pushes are answered.
TEST_F(SessionOwedAnswers, NothingIsOwedBeforeTheLogin) {
    // The fixture has already logged in, so that session is ended and a new one opened, which
    // stops while authenticating.
    testling.disconnect();
    open(Session::Digest);
    serve(
        "<iq from='host' id='p' type='get'><ping xmlns='urn:xmpp:ping'/></iq>"
        "<iq from='host' id='q' type='get'><query xmlns='jabber:iq:private'/></iq>"
        "<iq id='r' type='set'><query xmlns='jabber:iq:roster'><item jid='ann@host'/></query></iq>");
    EXPECT_EQ(Lines(), sent());
    // The early requests must not disturb the login that is under way.
    EXPECT_EQ(Session::Authenticating, testling.getConnState());
}

TEST_F(SessionOwedAnswers, DiscoIdentityCarriesTheTypeAndTheVersionName) {
    testling.setIdentityType("bot");
    // The slot fills in the name alone. The session asks the same signal for the identity's name
    // as for a version request, and the ampersand must come out as &amp;.
    testling.sigVersionRequest.connect([](std::string& name, std::string&, std::string&) { name = "Bot & co"; });
    testling.addFeature("urn:xmpp:ping");
    testling.addFeature("urn:x");
    serve("<iq from='ann@host/res' id='d' type='get'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>");
    EXPECT_EQ(Lines({"<iq id='d' to='ann@host/res' type='result'><query xmlns='http://jabber.org/protocol/disco#info'>"
                     "<identity category='client' name='Bot &amp; co' type='bot'/>"
                     "<feature var='http://jabber.org/protocol/disco#info'/><feature var='jabber:iq:last'/>"
                     "<feature var='jabber:iq:version'/><feature var='urn:xmpp:ping'/><feature var='urn:x'/>"
                     "</query></iq>"}),
              sent());
    EXPECT_EQ("bot", testling.getIdentityType());
}

// Ids of every character that escaping lengthens, and a plain one: copied
// escaped, up to 1 KiB; a longer id gets no answer of any kind.
struct IDCase {
    const char* name;
    // The character as the request spells it inside a single-quoted
    // attribute, and as the answer does.
    const char* received;
    // For a bare quotation mark this is &quot;, six characters for one.
    const char* sent;
};

class SessionAnswerID : public SessionOwedAnswers, public ::testing::WithParamInterface<IDCase> {
protected:
    // Repeats a text rather than a single character, because one id character may be spelled as an
    // entity such as &lt;.
    static std::string repeat(const char* text, std::size_t times) {
        std::string repeated;
        for (std::size_t i = 0; i < times; ++i) repeated += text;
        return repeated;
    }
};

// The requests the session answers by itself, with an id and a sender to fill in.
const char* const answeredKinds[][2] = {
    {"<iq from='", "' id='%' type='get'><ping xmlns='urn:xmpp:ping'/></iq>"},
    {"<iq from='", "' id='%' type='get'><query xmlns='jabber:iq:version'/></iq>"},
    {"<iq from='", "' id='%' type='get'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>"},
    {"<iq from='", "' id='%' type='get'><query xmlns='jabber:iq:private'/></iq>"},
};

// Puts the sender between the two halves and the id in place of the first '%'. The second half
// must contain that mark, or replace() throws.
std::string request(const char* const kind[2], const std::string& from, const std::string& id) {
    std::string tail = kind[1];
    return kind[0] + from + tail.replace(tail.find('%'), 1, id);
}

TEST_P(SessionAnswerID, EscapedAndBounded) {
    // The character stands between a and b, so the test would notice if it were dropped or cut the
    // id short.
    serve(std::string("<iq from='host' id='a") + GetParam().received +
          "b' type='get'><ping xmlns='urn:xmpp:ping'/></iq>");
    EXPECT_EQ(Lines({std::string("<iq id='a") + GetParam().sent + "b' to='host' type='result'/>"}), sent());

    for (const auto& kind : answeredKinds) {
        SCOPED_TRACE(kind[1]);
        // The limit counts characters after parsing: 1024 times &amp; are 5120 bytes on the wire
        // and still get an answer.
        const std::string longest = request(kind, "ann@host/res", repeat(GetParam().received, 1024));
        serve(longest);
        const Lines answers = sent();
        ASSERT_EQ(1u, answers.size());
        // Bounds how much an answer may grow. 1024 quotation marks arrive as 1024 bytes and leave
        // as 6144, while the bound exceeds 18,000 here.
        EXPECT_LE(answers[0].size(), 2 * longest.size() + 16 * 1024);
        // One character more, and the request is dropped without even a refusal.
        serve(request(kind, "ann@host/res", repeat(GetParam().received, 1025)));
        EXPECT_EQ(Lines(), sent());
    }
}

// Inside single quotes, the double quote and > may arrive bare, while the apostrophe, < and & must
// be written as entities. The answer escapes all five.
INSTANTIATE_TEST_SUITE_P(Characters, SessionAnswerID,
                         ::testing::Values(IDCase{"Plain", "x", "x"}, IDCase{"Quote", "\"", "&quot;"},
                                           IDCase{"Apostrophe", "&apos;", "&apos;"}, IDCase{"Less", "&lt;", "&lt;"},
                                           IDCase{"Greater", ">", "&gt;"}, IDCase{"Ampersand", "&amp;", "&amp;"}),
                         [](const ::testing::TestParamInfo<IDCase>& test) { return std::string(test.param.name); });

TEST_F(SessionOwedAnswers, SenderLongerThanAnyJIDGetsNoAnswer) {
    // Each of the three parts of an address may have 1023 characters, which makes 3071 with the
    // two separators. Quotation marks are used because escaping makes them six times as long.
    const std::string node(1023, '"');
    const std::string longestJID = node + "@" + node + "/" + node;
    for (const auto& kind : answeredKinds) {
        SCOPED_TRACE(kind[1]);
        const std::string longest = request(kind, longestJID, "i");
        serve(longest);
        const Lines answers = sent();
        ASSERT_EQ(1u, answers.size());
        EXPECT_LE(answers[0].size(), 2 * longest.size() + 16 * 1024);
        // The extra character makes the resource too long. Since an answer would have to repeat
        // the address, none is sent.
        serve(request(kind, longestJID + "\"", "i"));
        EXPECT_EQ(Lines(), sent());
    }
}

}  // namespace
