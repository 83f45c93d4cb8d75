/*
 * Checks what a logged-in session does with the iq stanzas it receives: some it answers itself,
 * some it refuses, some it hands to the application, and roster pushes also change its roster. A
 * test feeds stream text through serve() and compares the log that take() returns and empties, so
 * the order of signals and outgoing text is checked along with their content. The fixture logs in
 * before the test body runs, and the log is empty by then. Application texts and features reach
 * the answers through slots and addFeature(), so a test connects them before it serves the request
 * concerned.
 */
#include <corvane/Session.h>
#include <corvane/Version.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/SessionFixture.h"
#include "support/XML.h"

using corvane::Session;
using orlix::Element;
using test::out;
using Lines = std::vector<std::string>;

namespace {

// The disco#info answer of a session with no identity type, name or feature
// of the application's: its own identity and features.
#define OWN_DISCO_INFO                                                                              \
    "<identity category='client' type='pc'/><feature var='http://jabber.org/protocol/disco#info'/>" \
    "<feature var='jabber:iq:last'/><feature var='jabber:iq:version'/><feature var='urn:xmpp:ping'/>"

// sent() gives two lines because an answer shows up twice, first as the packet and then as the
// bytes written; expecting both in this order also proves that nothing else was logged around
// them.
class SessionAnswers : public test::SessionFixture {
protected:
    // GoogleTest builds a new fixture for each test, so slots, features and roster items set up in
    // one test do not reach the next.
    SessionAnswers() { logIn(); }

    // The packet and text lines of one sent answer.
    static Lines sent(const std::string& text) { return {"packet " + text, "out " + text}; }
};

// The slot fills three strings by reference. The session adds its own suffix to the version, so
// "1.0" goes out as "1.0 (powered by corvane ...)", while the name and the system go out as given.
// The request's "from" becomes the "to" of the answer.
TEST_F(SessionAnswers, VersionRequestIsAnsweredWithTheApplicationsTexts) {
    testling.sigVersionRequest.connect([](std::string& name, std::string& version, std::string& os) {
        name = "N";
        version = "1.0";
        os = "O";
    });
    serve("<iq type='get' id='ver1' from='host/res'><query xmlns='jabber:iq:version'/></iq>");
    EXPECT_EQ(sent("<iq id='ver1' to='host/res' type='result'><query xmlns='jabber:iq:version'><name>N</name>"
                   "<version>1.0 (powered by corvane " CORVANE_VERSION ")</version><os>O</os></query></iq>"),
              take());
}

// With no slot the three texts stay empty but the suffix is still added, which is why the version
// begins with a space. A request without "from" gets an answer without "to", not one with an empty
// "to".
TEST_F(SessionAnswers, VersionAnswerWithoutSlotOrSender) {
    serve("<iq type='get' id='v'><query xmlns='jabber:iq:version'/></iq>");
    EXPECT_EQ(sent("<iq id='v' type='result'><query xmlns='jabber:iq:version'><name></name>"
                   "<version> (powered by corvane " CORVANE_VERSION ")</version><os></os></query></iq>"),
              take());
}

// Requests the session answers by itself, without an id or without a sender.
struct UnaddressedRequest {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters and digits.
    const char* name;
    // Parsed and printed again by the test before the comparison, so the attribute order used here
    // does not matter.
    const char* request;
    // The answer sent, or none: the request then goes to sigIQ.
    const char* answer;
};

// Inherits the login from SessionAnswers, so each row of the table meets a freshly logged-in
// session.
class SessionUnaddressedRequest : public SessionAnswers, public ::testing::WithParamInterface<UnaddressedRequest> {};

// A null answer means exactly one expected line, "iq" with the request: nothing is sent, not even
// an error. Otherwise only the two lines of the answer may appear, so an answered request is not
// passed on as well.
TEST_P(SessionUnaddressedRequest, AnswerNamesNoEmptyAddressOrID) {
    serve(GetParam().request);
    // The log shows the parsed element, not the received bytes, so the expected text has to go
    // through the same parser and printer.
    const std::string request = test::parseXML(GetParam().request)->toString();
    EXPECT_EQ(GetParam().answer ? sent(GetParam().answer) : Lines({"iq " + request}), take());
}

// An empty attribute counts as a missing one. With id='' the version request goes to the
// application just as it does with no id, and with from='' the disco#info answer carries no "to",
// like the last-activity answer to a request with no sender.
INSTANTIATE_TEST_SUITE_P(
    Requests, SessionUnaddressedRequest,
    ::testing::Values(
        UnaddressedRequest{"VersionWithoutID", "<iq from='a@h/r' type='get'><query xmlns='jabber:iq:version'/></iq>",
                           nullptr},
        UnaddressedRequest{"VersionWithAnEmptyID",
                           "<iq from='a@h/r' id='' type='get'><query xmlns='jabber:iq:version'/></iq>", nullptr},
        UnaddressedRequest{"LastWithoutID", "<iq from='a@h/r' type='get'><query xmlns='jabber:iq:last'/></iq>",
                           nullptr},
        UnaddressedRequest{"DiscoInfoWithoutID",
                           "<iq from='a@h/r' type='get'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>",
                           nullptr},
        UnaddressedRequest{"LastWithoutSender", "<iq id='l' type='get'><query xmlns='jabber:iq:last'/></iq>",
                           "<iq id='l' type='result'><query seconds='' xmlns='jabber:iq:last'/></iq>"},
        UnaddressedRequest{
            "DiscoInfoWithAnEmptySender",
            "<iq from='' id='d' type='get'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>",
            "<iq id='d' type='result'><query xmlns='http://jabber.org/protocol/disco#info'>" OWN_DISCO_INFO
            "</query></iq>"}),
    [](const ::testing::TestParamInfo<UnaddressedRequest>& test) { return std::string(test.param.name); });

// Unlike the requests in the table above, this one is not logged as an iq for the application
// either: the log stays empty. With an id the same query is refused, as
// TimeRequestIsRefusedWithoutSignal shows.
TEST_F(SessionAnswers, TimeRequestWithoutIDIsLeftUnansweredToo) {
    serve("<iq type='get'><query xmlns='jabber:iq:time'/></iq>");
    EXPECT_EQ(Lines(), take());
}

// The slot hands over plain text, and escaping happens when the answer is built: "<b>&" leaves as
// "&lt;b&gt;&amp;". A slot must therefore not escape its texts beforehand. The two strings it
// leaves alone stay empty.
TEST_F(SessionAnswers, AnswerTextsAreEscaped) {
    testling.sigVersionRequest.connect([](std::string& name, std::string&, std::string&) { name = "<b>&"; });
    serve("<iq type='get' id='v' from='a@h'><query xmlns='jabber:iq:version'/></iq>");
    EXPECT_EQ(sent("<iq id='v' to='a@h' type='result'><query xmlns='jabber:iq:version'><name>&lt;b&gt;&amp;</name>"
                   "<version> (powered by corvane " CORVANE_VERSION ")</version><os></os></query></iq>"),
              take());
}

// The namespace alone does not make the session answer; the type has to be "get". A "set" reaches
// the application first, and only then is the refusal sent.
TEST_F(SessionAnswers, VersionSetGoesToTheApplication) {
    serve("<iq type='set' id='v'><query xmlns='jabber:iq:version'/></iq>");
    EXPECT_EQ(test::concat({"iq <iq id='v' type='set'><query xmlns='jabber:iq:version'/></iq>"}, test::refused("v")),
              take());
}

// Without a slot the answer is still a result, with an empty seconds attribute, and not an error.
// The slot connected in the middle of the test takes effect from the next request on, so l2
// carries 42.
TEST_F(SessionAnswers, LastActivityCarriesTheSeconds) {
    serve("<iq type='get' id='l1' from='a@h/r'><query xmlns='jabber:iq:last'/></iq>");
    EXPECT_EQ(sent("<iq id='l1' to='a@h/r' type='result'><query seconds='' xmlns='jabber:iq:last'/></iq>"), take());
    testling.sigLastRequest.connect([](std::string& seconds) { seconds = "42"; });
    serve("<iq type='get' id='l2' from='a@h/r'><query xmlns='jabber:iq:last'/></iq>");
    EXPECT_EQ(sent("<iq id='l2' to='a@h/r' type='result'><query seconds='42' xmlns='jabber:iq:last'/></iq>"), take());
}

// The request is refused directly, with no iq line for the application before the refusal, in
// contrast to the unknown namespace in OtherQueriesGoToTheApplication.
TEST_F(SessionAnswers, TimeRequestIsRefusedWithoutSignal) {
    serve("<iq type='get' id='t1' from='a@h/r'><query xmlns='jabber:iq:time'/></iq>");
    EXPECT_EQ(test::refused("t1", "a@h/r"), take());
}

// The node in the request neither changes the answer nor is repeated in it.
TEST_F(SessionAnswers, DiscoInfoListsEachFeatureOnce) {
    const std::string request =
        "<iq type='get' id='d1' from='a@h/r'><query xmlns='http://jabber.org/protocol/disco#info' node='n'/></iq>";
    serve(request);
    EXPECT_EQ(
        sent("<iq id='d1' to='a@h/r' type='result'><query xmlns='http://jabber.org/protocol/disco#info'>" OWN_DISCO_INFO
             "</query></iq>"),
        take());
    // Two of the four calls name a feature the session already lists by itself, so the second
    // answer grows by only two entries, urn:x and urn:y, placed after the session's own.
    testling.addFeature("jabber:iq:version");
    testling.addFeature("urn:x");
    testling.addFeature("jabber:iq:version");
    testling.addFeature("urn:y");
    serve(request);
    EXPECT_EQ(
        sent("<iq id='d1' to='a@h/r' type='result'><query xmlns='http://jabber.org/protocol/disco#info'>" OWN_DISCO_INFO
             "<feature var='urn:x'/><feature var='urn:y'/></query></iq>"),
        take());
}

// The last argument, false, registers the query for outgoing stanzas. Its callback writes to the
// same log as the fixture, so its position can be checked: it comes before the packet and out
// lines of the answer.
TEST_F(SessionAnswers, AnswersPassTheOutgoingQueries) {
    testling.registerXPath(
        "/iq[@type='result']", [this](const Element&) { log.push_back("outgoing"); }, false);
    serve("<iq type='get' id='d1'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>");
    Lines logged = take();
    // Has to be an ASSERT: with an empty log the access to logged[0] below would be undefined.
    ASSERT_EQ(3u, logged.size());
    EXPECT_EQ("outgoing", logged[0]);
}

// Both stanzas arrive in one piece and are handled in turn. The unanswered "get" is refused once
// the application has seen it; the "result" is only passed on, since a result must never be
// answered.
TEST_F(SessionAnswers, OtherQueriesGoToTheApplication) {
    serve(
        "<iq type='get' id='x1' from='a@h/r'><query xmlns='jabber:iq:private'/></iq>"
        "<iq type='result' id='x2'><query/></iq>");
    EXPECT_EQ(
        test::concat(test::concat({"iq <iq from='a@h/r' id='x1' type='get'><query xmlns='jabber:iq:private'/></iq>"},
                                  test::refused("x1", "a@h/r")),
                     {"iq <iq id='x2' type='result'><query/></iq>"}),
        take());
}

// Three pushes act on one contact: add, change, remove. The roster signals come before the
// acknowledgement, and the iq itself reaches the application last, when the roster already holds
// the new state.
TEST_F(SessionAnswers, RosterPushesKeepTheRosterInStep) {
    serve(
        "<iq type='set' id='p1'><query xmlns='jabber:iq:roster'>"
        "<item jid='ann@host' name='Ann'><group>Friends</group></item></query></iq>");
    EXPECT_EQ(Lines({"item-added ann@host 'Ann' [Friends]", "refresh",
                     "roster <query xmlns='jabber:iq:roster'><item jid='ann@host' name='Ann'>"
                     "<group>Friends</group></item></query>",
                     "packet <iq id='p1' type='result'/>", "out <iq id='p1' type='result'/>",
                     "iq <iq id='p1' type='set'><query xmlns='jabber:iq:roster'><item jid='ann@host' name='Ann'>"
                     "<group>Friends</group></item></query></iq>"}),
              take());

    // The sender is the user's bare JID, and ANN@host is the same contact as ann@host because case
    // is ignored. So the push changes the existing item, which takes over the new spelling, and
    // the size stays 1.
    serve(
        "<iq type='set' id='p2' from='joe@host'><query xmlns='jabber:iq:roster'>"
        "<item jid='ANN@host' name='Ann'><group>Work</group></item></query></iq>");
    Lines logged = take();
    ASSERT_EQ(7u, logged.size());
    EXPECT_EQ("item-changing ann@host 'Ann' [Friends]", logged[0]);
    EXPECT_EQ("item-changed ANN@host 'Ann' [Work]", logged[1]);
    EXPECT_EQ("refresh", logged[2]);
    EXPECT_EQ(1, testling.roster().size());
    EXPECT_EQ(1u, testling.roster().getGroups().count("Work"));
    // A group disappears with its last member: Ann was the only one in Friends.
    EXPECT_EQ(0u, testling.roster().getGroups().count("Friends"));

    // The sender is the server's domain in capitals and the item is in a third spelling; both
    // still match. The acknowledgement repeats the sender as it was written, HOST.
    serve(
        "<iq type='set' id='p3' from='HOST'><query xmlns='jabber:iq:roster'>"
        "<item jid='Ann@Host' subscription='remove'/></query></iq>");
    logged = take();
    // One line less than for the change, because a removal logs a single item line. The outgoing
    // acknowledgement therefore stands at index 4, before the closing iq line.
    ASSERT_EQ(6u, logged.size());
    EXPECT_EQ("item-removing ANN@host 'Ann' [Work]", logged[0]);
    EXPECT_EQ("refresh", logged[1]);
    EXPECT_EQ("out <iq id='p3' to='HOST' type='result'/>", logged[4]);
    EXPECT_EQ(0, testling.roster().size());
}

// The first sender is another user, the second is the user's own account with a resource added,
// and the third stanza has no sender but is an error instead of a push. Each leaves the roster
// empty and draws neither an acknowledgement nor a refusal.
TEST_F(SessionAnswers, RosterQueriesFromOthersAreNotApplied) {
    for (const char* iq :
         {"<iq from='eve@host/x' id='e1' type='set'><query xmlns='jabber:iq:roster'><item jid='eve@host'/>"
          "</query></iq>",
          "<iq from='joe@host/work' id='e2' type='set'><query xmlns='jabber:iq:roster'>"
          "<item jid='eve@host'/></query></iq>",
          "<iq id='e3' type='error'><query xmlns='jabber:iq:roster'><item jid='eve@host'/></query>"
          "<error code='400'/></iq>"}) {
        SCOPED_TRACE(iq);
        serve(iq);
        // The attributes above are written in the order the log prints them, sorted by name, so
        // the served text can be the expected text without parsing it again.
        EXPECT_EQ(Lines({std::string("iq ") + iq}), take());
        EXPECT_EQ(0, testling.roster().size());
    }
}

// The counterpart to the refused senders above: the account without a resource is accepted,
// whatever its case.
TEST_F(SessionAnswers, RosterPushFromTheUsersBareJIDIsApplied) {
    serve("<iq from='Joe@Host' id='p' type='set'><query xmlns='jabber:iq:roster'><item jid='ann@host'/></query></iq>");
    take();
    EXPECT_TRUE(testling.roster().containsJID("ann@host"));
}

}  // namespace
