// A closed session (after disconnect(), the server's stream end or stream
// error, or a parser error) sends nothing until the next connect: neither what
// the application asks for, nor automatic answers, nor the follow-ups of
// earlier requests, nor any step of a login under way.
#include <corvane/Agent.h>
#include <corvane/Session.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/SessionFixture.h"
#include "support/XML.h"
#include "support/XmppServer.h"

using corvane::Packet;
using corvane::Presence;
using corvane::Session;
using test::serverHeader;
using Lines = std::vector<std::string>;

namespace {

// Lines of the log that put something on the wire or announce it.
Lines sentLines(const Lines& log) {
    // A line counts when it starts with one of the three prefixes; rfind with position 0 looks
    // nowhere else. Lines about received stanzas fall away, so a test can demand silence on the
    // wire without saying whether the late stanza was still reported.
    Lines sent;
    for (const std::string& line : log)
        if (line.rfind("out ", 0) == 0 || line.rfind("packet ", 0) == 0 || line.rfind("my-presence ", 0) == 0)
            sent.push_back(line);
    return sent;
}

// A request made while logged in whose answer would make an open session send something more, or a
// request from outside that an open session would answer.
struct FollowUp {
    const char* name;
    // Run while the session is logged in: asks for something (the next id is j3).
    std::function<void(Session&)> ask;
    // What the server sends once the application has disconnected.
    const char* late;
};

class SessionClosedFollowUp : public test::SessionFixture, public ::testing::WithParamInterface<FollowUp> {};

// The request itself goes out, since the session is still open when ask runs. The take() after
// disconnect() drops it together with the stream end, so whatever is left must come from the late
// answer.
TEST_P(SessionClosedFollowUp, LateAnswerSendsNothing) {
    logIn();
    GetParam().ask(testling);
    testling.disconnect();
    take();
    serve(GetParam().late);
    EXPECT_EQ(Lines(), sentLines(take()));
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

// cache() needs a callback; the tests look only at what is sent.
void ignoreItem(const corvane::DiscoDB::Item*) {}

// The first three rows answer a request made by ask, so their ids must match the ones the session
// gives out: j3 for the first request after the login, and j4 for the removal, which uses j3
// before it asks for the form. The last three rows ask for nothing, and the server sends a request
// of its own.
INSTANTIATE_TEST_SUITE_P(
    Answers, SessionClosedFollowUp,
    ::testing::Values(
        FollowUp{"DiscoItemsAnswerAsksNoInformation", [](Session& s) { s.discoDB().cache("host", &ignoreItem, true); },
                 "<iq from='host' id='j3' type='result'><query xmlns='http://jabber.org/protocol/disco#items'>"
                 "<item jid='a.host'/></query></iq>"},
        FollowUp{"DiscoErrorAsksNoBrowse", [](Session& s) { s.discoDB().cache("host", &ignoreItem, false); },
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
    [](const ::testing::TestParamInfo<FollowUp>& test) { return std::string(test.param.name); });

// Uses the fixture without a parameter, so GetParam() must not be called here.
TEST_F(SessionClosedFollowUp, LateLoginAnswersNeitherLogInNorFetch) {
    testling.connect("host", Session::Automatic, "joe", "work", "secret", false, true);
    serve(serverHeader);
    testling.disconnect();
    take();
    // Answers both steps of the login at once: j0 with the methods offered and j1 with success.
    // Neither may lead to a further request or to a connected session.
    serve("<iq id='j0' type='result'><query xmlns='jabber:iq:auth'><digest/></query></iq><iq id='j1' type='result'/>");
    EXPECT_EQ(Lines(), sentLines(take()));
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

TEST_F(SessionClosedFollowUp, ASlotClosingOnTheLoginRequestStopsTheCredential) {
    testling.connect("host", Session::Password, "joe", "work", "secret", false, true);
    // disconnect() runs inside the transmission of j0, so when control returns to the login code
    // the session is already closed. The code has to notice this before it sends anything further:
    // the log may hold j0 and the stream end only.
    testling.sigTransmitXML.connect([this](const char* text) {
        if (std::string(text).find("jabber:iq:auth") != std::string::npos) testling.disconnect();
    });
    take();
    serve(serverHeader);
    EXPECT_EQ(test::out({"<iq id='j0' type='get'><query xmlns='jabber:iq:auth'><username>joe</username></query></iq>",
                         "</stream:stream>"}),
              take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

struct Closing {
    const char* name;
    // Leaves the session closed when it returns, either by a call of the application or by bytes
    // from the server.
    std::function<void(Session&)> close;
};

class SessionClosed : public test::SessionFixture, public ::testing::WithParamInterface<Closing> {
protected:
    // Everything an application may send; none of it may leave a closed session.
    void sendEverything() {
        // These calls take different ways out: packets, presence, raw text, queries, roster,
        // service discovery and agents. Each has to stop at the closed session, so a new way of
        // sending belongs in this list too.
        testling << Packet("message");
        testling << Presence("", Presence::Available, Presence::Online, "here", "1");
        testling << "<raw/>";
        testling.queryNamespace(
            "jabber:iq:version", [this](const orlix::Element&) { log.push_back("answered"); }, "host");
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
    // Compares the whole log, not just the sent lines: a refused call may not even announce a
    // packet or a presence.
    EXPECT_EQ(Lines(), take());
    // Answers to requests that never left are nobody's.
    serve("<iq from='host' id='j3' type='result'><query xmlns='jabber:iq:version'/></iq>");
    EXPECT_EQ(Lines(), sentLines(take()));

    testling.connect("host", Session::Password, "joe", "work", "secret", false, false);
    take();
    // No id was spent on the refused requests.
    testling << "<raw/>";
    // The login used j0 to j2. The next request gets j3, which shows that the calls on the closed
    // session left the counter alone and that it runs on over the new connection.
    testling.roster().fetch();
    EXPECT_EQ(test::out({"<raw/>", "<iq id='j3' type='get'><query xmlns='jabber:iq:roster'/></iq>"}), take());
}

// Here the application tries to send from inside the signals that the closing itself raises. Which
// of the four fire depends on the way of closing, so the check is only that no logged line
// contains the slot's text.
TEST_P(SessionClosed, SignalSlotsAfterTheCloseSendNothing) {
    logIn();
    testling.sigDisconnected.connect([this] { testling << "<from-slot/>"; });
    testling.sigParserError.connect([this](int, const std::string&) { testling << "<from-slot/>"; });
    testling.sigStreamError.connect([this](const std::string&, const std::string&) { testling << "<from-slot/>"; });
    testling.sigOtherStanza.connect([this](const orlix::Element&) { testling << "<from-slot/>"; });
    GetParam().close(testling);
    for (const std::string& line : take()) EXPECT_EQ(std::string::npos, line.find("from-slot")) << line;
}

// The operator >> feeds in text as if the server had sent it, while << sends. "<a></b>" is
// malformed because its end tag does not match. The last row closes a second connection before the
// server has answered it, and the header then arrives late.
INSTANTIATE_TEST_SUITE_P(
    EveryWayOfClosing, SessionClosed,
    ::testing::Values(Closing{"Disconnect", [](Session& s) { s.disconnect(); }},
                      Closing{"StreamEnd", [](Session& s) { s >> "</stream:stream>"; }},
                      Closing{"ParserError", [](Session& s) { s >> "<a></b>"; }},
                      Closing{"StreamError",
                              [](Session& s) {
                                  s >> "<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                                       "</stream:error>";
                              }},
                      Closing{"DisconnectBeforeTheStreamStarts",
                              [](Session& s) {
                                  s.disconnect();
                                  s.connect("host", Session::Password, "joe", "work", "secret", false, true);
                                  s.disconnect();
                                  s >> serverHeader;
                              }}),
    [](const ::testing::TestParamInfo<Closing>& test) { return std::string(test.param.name); });

// A login stops at the step where the session is closed: the server's bytes
// that would make it send that step send nothing and log nothing in.

const char* const conflict = "<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>";
const std::string boundWork = test::bound("j0", "user@host/work");
const char* const formAnswer =
    "<iq id='j0' type='result'><query xmlns='jabber:iq:register'><username/><password/></query></iq>";
// Makes the login send its auth element, or request the registration form when it is registering.
const std::string scramOffer = test::features(test::mechanismsFeature({"SCRAM-SHA-1"}));

// Where the login stands before its step.
enum Stage { Legacy, LegacyAutomatic, Plain, Encrypted, EncryptedRegistering, Authenticated };

// One step of a login, described by the server's bytes around it. The same table is run closed and
// unclosed.
struct LoginStep {
    const char* name;
    Stage stage;
    std::string before;  // the server's bytes after the stage
    std::string next;    // the server's bytes that make the session take the step
};

// GoogleTest finds this by its name and prints the row's name in failure messages instead of its
// raw members.
void PrintTo(const LoginStep& step, std::ostream* os) { *os << step.name; }

// The values index the names in stepAfterCloser(), so both lists must keep the same order.
enum Closer { Disconnect, StreamError, StreamErrorWhoseSlotThrows };

// Lines of the log that put something on the wire or move the login on.
Lines loginLines(const Lines& log) {
    // The signals are appended after all the sent lines, so the result does not keep the order of
    // the log. That is enough for the callers here, which compare it with nothing or with a single
    // line.
    Lines moved = sentLines(log);
    for (const std::string& line : log)
        for (const char* signal : {"connected", "start-tls", "auth-error"})
            if (line.rfind(signal, 0) == 0) moved.push_back(line);
    return moved;
}

class LoginStepFixture : public test::XmppFixture {
protected:
    // Brings the login to the point where the step's next bytes would trigger it, then empties the
    // log, so that earlier steps cannot be taken for the one under test.
    void reach(const LoginStep& step) {
        switch (step.stage) {
            case Legacy:
                open(Session::Password);
                break;
            case LegacyAutomatic:
                open(Session::Automatic);
                break;
            case Plain:
                openXmpp();
                break;
            case Encrypted:
                openEncrypted();
                break;
            case EncryptedRegistering:
                openEncrypted(true);
                break;
            case Authenticated:
                authenticate();
                break;
        }
        // Empty for steps that follow directly on the stage.
        serve(step.before);
        take();
    }
};

class SessionClosedLogin : public LoginStepFixture,
                           public ::testing::WithParamInterface<std::tuple<LoginStep, Closer>> {
protected:
    void close(Closer closer) {
        switch (closer) {
            case Disconnect:
                testling.disconnect();
                break;
            case StreamError:
                serve(conflict);
                break;
            case StreamErrorWhoseSlotThrows: {
                // The exception leaves the session through serve(), so the handling of the stream
                // error is cut short. The slot is disconnected afterwards so that it cannot throw
                // again later in the test.
                sigc::connection slot =
                    testling.sigStreamError.connect([](const std::string&, const std::string&) { throw 1; });
                EXPECT_THROW(serve(conflict), int);
                slot.disconnect();
                break;
            }
        }
        take();
    }
};

// After the close, the bytes that would trigger the step must produce no output and no login
// signal, and must leave the state as the close left it.
TEST_P(SessionClosedLogin, TakesNoStepAfterTheClose) {
    const LoginStep& step = std::get<0>(GetParam());
    reach(step);
    const Session::ConnectionState before = testling.getConnState();
    close(std::get<1>(GetParam()));
    const Session::ConnectionState closed = testling.getConnState();
    serve(step.next);
    EXPECT_EQ(Lines(), loginLines(take()));
    EXPECT_EQ(closed, testling.getConnState());
    // A slot that threw leaves the end of the stream to the server.
    if (std::get<1>(GetParam()) == StreamErrorWhoseSlotThrows) {
        // The exception came before the state was changed, so the login still looks under way, yet
        // it takes no step. Only the server's stream end closes it, and the session answers that
        // with its own.
        EXPECT_EQ(before, closed);
        serve("</stream:stream>");
        EXPECT_EQ(Lines({"out </stream:stream>"}), sentLines(take()));
    }
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

// A row's "before" may take several steps. For StreamRestart the offer and the challenge are
// served first, and their replies are dropped, so only success is left to act. SessionRequest and
// BoundAndConnected both end with the same bind answer; the feature list before it decides whether
// a session request or the connected state follows.
const LoginStep loginSteps[] = {
    {"LegacyLoginResult", Legacy, "", "<iq type='result' id='j1'/>"},
    {"LegacyOffer", LegacyAutomatic, "",
     "<iq id='j0' type='result'><query xmlns='jabber:iq:auth'><digest/></query></iq>"},
    {"StartTls", Plain, "", test::features(test::startTlsFeature(true))},
    {"TlsProceed", Plain, test::features(test::startTlsFeature(true)), test::tlsProceed},
    {"Auth", Encrypted, "", scramOffer},
    {"Response", Encrypted, scramOffer, test::sasl("challenge", test::rfc5802::serverFirst)},
    {"StreamRestart", Encrypted, scramOffer + test::sasl("challenge", test::rfc5802::serverFirst),
     test::sasl("success", test::rfc5802::serverFinal)},
    {"Bind", Authenticated, "", test::features(test::bindFeature)},
    {"SessionRequest", Authenticated, test::features(std::string(test::bindFeature) + test::sessionFeature(false)),
     boundWork},
    {"BoundAndConnected", Authenticated, test::features(test::bindFeature), boundWork},
    {"RegistrationForm", EncryptedRegistering, "", scramOffer},
    {"Registration", EncryptedRegistering, scramOffer, formAnswer},
    {"AuthAfterRegistration", EncryptedRegistering, scramOffer + formAnswer, "<iq type='result' id='j1'/>"},
};

// Gives names such as "BindAfterStreamError".
std::string stepAfterCloser(const ::testing::TestParamInfo<std::tuple<LoginStep, Closer>>& test) {
    const char* const closers[] = {"Disconnect", "StreamError", "StreamErrorWhoseSlotThrows"};
    return std::string(std::get<0>(test.param).name) + "After" + closers[std::get<1>(test.param)];
}

// Combines 13 steps with 3 ways of closing, 39 tests in all.
INSTANTIATE_TEST_SUITE_P(EveryStep, SessionClosedLogin,
                         ::testing::Combine(::testing::ValuesIn(loginSteps),
                                            ::testing::Values(Disconnect, StreamError, StreamErrorWhoseSlotThrows)),
                         stepAfterCloser);

// The table above means something only if each step goes out unclosed.
class SessionOpenLogin : public LoginStepFixture, public ::testing::WithParamInterface<LoginStep> {};

// Signals count as well as sent text, so a step that only raises "connected" or "start-tls" still
// passes as taken.
TEST_P(SessionOpenLogin, TakesTheStep) {
    reach(GetParam());
    serve(GetParam().next);
    EXPECT_NE(Lines(), loginLines(take()));
}

// Uses the same table as the closed runs, so a new row is checked in both directions.
INSTANTIATE_TEST_SUITE_P(EveryStep, SessionOpenLogin, ::testing::ValuesIn(loginSteps),
                         [](const ::testing::TestParamInfo<LoginStep>& test) { return std::string(test.param.name); });

class SessionClosedXmppLogin : public LoginStepFixture {};

// The parser takes nothing after the server's stream end or malformed bytes,
// so what is left of the login is what the application drives: the TLS
// hand-over.
TEST_F(SessionClosedXmppLogin, TlsStartedAfterTheCloseSendsNoHeader) {
    // Both ways of closing come from the application, at a time when the server has already agreed
    // to TLS.
    const struct {
        const char* name;
        std::function<void()> close;
    } closers[] = {
        {"Disconnect", [this] { testling.disconnect(); }},
        {"TlsFailed", [this] { testling.tlsFailed("first"); }},
    };
    // The rounds share one session; the state check at the end of the first makes sure that the
    // second starts from a disconnected one.
    for (const auto& closer : closers) {
        SCOPED_TRACE(closer.name);
        openXmpp();
        serve(test::features(test::startTlsFeature(true)) + test::tlsProceed);
        take();
        closer.close();
        take();
        // The application may finish its TLS handshake only after the close and report it late.
        // Neither report may act then: no stream header goes out, and no second failure is
        // signalled.
        testling.tlsStarted();
        testling.tlsFailed("late");
        EXPECT_EQ(Lines(), take());
        EXPECT_EQ(Session::Disconnected, testling.getConnState());
    }
}

// A connect() from a slot of sigStreamError finds the stream about to end:
// the XMPP 1.0 login does not start on it either.
TEST_F(SessionClosedXmppLogin, ConnectOnTheDyingStreamStartsNoLogin) {
    // Different from the connect() in the slot only in its last argument.
    testling.connect("host", Session::Sasl, "user", "work", "pencil", false, false);
    serve(test::xmppServerHeader("s1") + test::features(test::startTlsFeature(true)));
    // Runs while the stream error is still being handled, so the new login begins on a stream
    // whose header and features were already received. It must not carry on from them.
    testling.sigStreamError.connect([this](const std::string&, const std::string&) {
        testling.connect("host", Session::Sasl, "user", "work", "pencil", false, true);
    });
    take();
    serve(conflict);
    // The stream end is the only thing left in the log: no TLS request, no further login step and
    // no login signal.
    EXPECT_EQ(Lines({"out </stream:stream>"}), loginLines(take()));
}

}  // namespace
