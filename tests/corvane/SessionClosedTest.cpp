// A closed session (after disconnect(), the server's stream end or a parser
// error) sends nothing until the next connect: neither what the application
// asks for, nor automatic answers, nor the follow-ups of earlier requests.
#include <corvane/Agent.h>
#include <corvane/Session.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/SessionFixture.h"
#include "support/XML.h"

using corvane::Packet;
using corvane::Presence;
using corvane::Session;
using test::serverHeader;
using Lines = std::vector<std::string>;

namespace {

// Lines of the log that put something on the wire or announce it.
Lines sentLines(const Lines& log) {
    Lines sent;
    for (const std::string& line : log)
        if (line.rfind("out ", 0) == 0 || line.rfind("packet ", 0) == 0 || line.rfind("my-presence ", 0) == 0)
            sent.push_back(line);
    return sent;
}

struct FollowUp {
    const char* name;
    // Run while the session is logged in: asks for something (the next id is j3).
    std::function<void(Session&)> ask;
    // What the server sends once the application has disconnected.
    const char* late;
};

class SessionClosedFollowUp : public test::SessionFixture, public ::testing::WithParamInterface<FollowUp> {};

TEST_P(SessionClosedFollowUp, LateAnswerSendsNothing) {
    logIn();
    GetParam().ask(testling);
    testling.disconnect();
    take();
    serve(GetParam().late);
    EXPECT_EQ(Lines(), sentLines(take()));
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

void ignoreItem(const corvane::DiscoDB::Item*) {}

INSTANTIATE_TEST_SUITE_P(
    Answers, SessionClosedFollowUp,
    ::testing::Values(
        FollowUp{"DiscoItemsAnswerAsksNoInformation",
                 [](Session& s) { s.discoDB().cache("host", &ignoreItem, true); },
                 "<iq from='host' id='j3' type='result'><query xmlns='http://jabber.org/protocol/disco#items'>"
                 "<item jid='a.host'/></query></iq>"},
        FollowUp{"DiscoErrorAsksNoBrowse",
                 [](Session& s) { s.discoDB().cache("host", &ignoreItem, false); },
                 "<iq from='host' id='j3' type='error'><error code='501'/></iq>"},
        FollowUp{"AgentRegistrationFormSendsNoRemoval", [](Session& s) { s.roster().deleteUser("gw/registered"); },
                 "<iq from='gw/registered' id='j4' type='result'><query xmlns='jabber:iq:register'><key>K</key>"
                 "</query></iq>"},
        FollowUp{"VersionRequestIsNotAnswered", [](Session&) {},
                 "<iq from='a@host/r' id='v1' type='get'><query xmlns='jabber:iq:version'/></iq>"},
        FollowUp{"LastActivityRequestIsNotAnswered", [](Session&) {},
                 "<iq from='a@host/r' id='l1' type='get'><query xmlns='jabber:iq:last'/></iq>"},
        FollowUp{"DiscoInfoRequestIsNotAnswered", [](Session&) {},
                 "<iq from='a@host/r' id='d1' type='get'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>"}),
    [](const ::testing::TestParamInfo<FollowUp>& info) { return std::string(info.param.name); });

TEST_F(SessionClosedFollowUp, LateLoginAnswersNeitherLogInNorFetch) {
    testling.connect("host", Session::Automatic, "joe", "work", "secret", false, true);
    serve(serverHeader);
    testling.disconnect();
    take();
    serve("<iq id='j0' type='result'><query xmlns='jabber:iq:auth'><digest/></query></iq><iq id='j1' type='result'/>");
    EXPECT_EQ(Lines(), sentLines(take()));
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

struct Closing {
    const char* name;
    std::function<void(Session&)> close;
};

class SessionClosed : public test::SessionFixture, public ::testing::WithParamInterface<Closing> {
protected:
    // Everything an application may send; none of it may leave a closed session.
    void sendEverything() {
        testling << Packet("message");
        testling << Presence("", Presence::Available, Presence::Online, "here", "1");
        testling << "<raw/>";
        testling.queryNamespace("jabber:iq:version", [this](const orlix::Element&) { log.push_back("answered"); },
                                "host");
        testling.roster().fetch();
        testling.roster().update(corvane::Roster::Item("a@host", "A"));
        testling.roster().deleteUser("gw/registered");
        testling.discoDB().cache("host", &ignoreItem, true);
        corvane::Agent agent("conf.host", *test::parseXML("<agent><agents/></agent>"), testling);
        agent.fetch();
        agent.requestSearch([](const orlix::Element&) {});
    }
};

TEST_P(SessionClosed, SendsNothingUntilTheNextConnect) {
    logIn();
    GetParam().close(testling);
    take();
    sendEverything();
    EXPECT_EQ(Lines(), take());
    // Answers to requests that never left are nobody's.
    serve("<iq from='host' id='j3' type='result'><query xmlns='jabber:iq:version'/></iq>");
    EXPECT_EQ(Lines(), sentLines(take()));

    testling.connect("host", Session::Password, "joe", "work", "secret", false, false);
    take();
    // No id was spent on the refused requests.
    testling << "<raw/>";
    testling.roster().fetch();
    EXPECT_EQ(test::out({"<raw/>", "<iq id='j3' type='get'><query xmlns='jabber:iq:roster'/></iq>"}), take());
}

TEST_P(SessionClosed, SignalSlotsAfterTheCloseSendNothing) {
    logIn();
    testling.sigDisconnected.connect([this] { testling << "<from-slot/>"; });
    testling.sigParserError.connect([this](int, const std::string&) { testling << "<from-slot/>"; });
    GetParam().close(testling);
    for (const std::string& line : take()) EXPECT_EQ(std::string::npos, line.find("from-slot")) << line;
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOfClosing, SessionClosed,
    ::testing::Values(Closing{"Disconnect", [](Session& s) { s.disconnect(); }},
                      Closing{"StreamEnd", [](Session& s) { s >> "</stream:stream>"; }},
                      Closing{"ParserError", [](Session& s) { s >> "<a></b>"; }},
                      Closing{"DisconnectBeforeTheStreamStarts",
                              [](Session& s) {
                                  s.disconnect();
                                  s.connect("host", Session::Password, "joe", "work", "secret", false, true);
                                  s.disconnect();
                                  s >> serverHeader;
                              }}),
    [](const ::testing::TestParamInfo<Closing>& info) { return std::string(info.param.name); });

}  // namespace
