/*
 * Plays scripted logins and failures against a connection that is destroyed partway, once for each
 * point where that can happen. A scenario first runs with target 0, which destroys nothing and
 * counts the points; it is then replayed with targets 1 up to that count. watch() has to hook the
 * signals before start(), as some of them fire inside it. The method relies on a replay reaching
 * the same points in the same order as the counting run.
 */
#include <corvane/Connection.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ConnectionPeer.h"
#include "support/XmppServer.h"

using corvane::Connection;
using test::ConnectionPeer;
using Stage = ConnectionPeer::Stage;

namespace {

// One run of a scenario that destroys the connection at the nth point it
// reaches: inside any signal of the connection or of its session, or between
// two pushes. The server goes on with its script regardless. What shows a
// fault is the sanitizer build: nothing may be read after it was freed.
class DestroyingRun : public ConnectionPeer {
public:
    // Target 0 never matches, because point() increments before it compares.
    explicit DestroyingRun(std::size_t destroyAt) : target(destroyAt) {
        beforePush = [this] { point(); };
    }
    // Test's TestBody() is pure virtual; the empty override lets a run be built as a plain local
    // object inside another test.
    void TestBody() override {}

    // The returned reference dangles once a point has destroyed the connection, even inside the
    // start() chained onto it, so later steps go through testling.
    Connection& watch(const Connection::Settings& settings) {
        Connection& connection = make(settings);
        connection.sigToNetwork.connect([this](const char*, std::size_t) { point(); });
        connection.sigEnded.connect([this](const corvane::Ending&) { point(); });
        corvane::Session& session = connection.session();
        session.sigTransmitXML.connect([this](const char*) { point(); });
        session.sigReceiveXML.connect([this](const char*) { point(); });
        session.sigStartTls.connect([this] { point(); });
        session.sigConnected.connect([this](const orlix::Element&) { point(); });
        session.sigEnded.connect([this](const corvane::Ending&) { point(); });
        session.sigAuthError.connect([this](int, const char*) { point(); });
        session.sigStreamError.connect([this](const std::string&, const std::string&) { point(); });
        session.sigDisconnected.connect([this] { point(); });
        session.sigOtherStanza.connect([this](const orlix::Element&) { point(); });
        session.sigParserError.connect([this](int, const std::string&) { point(); });
        session.sigMessage.connect([this](const corvane::Message&) { point(); });
        session.sigIQ.connect([this](const orlix::Element&) { point(); });
        return connection;
    }

    // Like the connection's own slots, watch()'s stay quiet once it is gone.
    void point() {
        // While counting is off, the short circuit leaves reached alone, so the numbering stays
        // the same in all runs. With target 3, the third counted point resets testling and later
        // ones only increment.
        if (counting && ++reached == target) testling.reset();
    }

    std::size_t target;
    std::size_t reached = 0;
    bool counting = true;
};

// Any step of play may destroy the connection, so a scenario checks testling before it calls the
// connection directly.
struct Scenario {
    const char* name;
    std::function<void(DestroyingRun&)> play;
};

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

void startTls(DestroyingRun& run) { run.watch(test::testSettings()).start(); }

const Scenario scenarios[] = {
    {"LoginMessageRequestAndLogout",
     [](DestroyingRun& run) {
         startTls(run);
         run.logIn(Stage::Bound);
         // A request that waits for its answer; the connection is not
         // destroyed inside the application's own call on the session.
         run.counting = false;
         // logIn() may already have hit the target, which leaves testling empty here.
         if (run.testling)
             run.testling->session().queryNamespace(
                 "jabber:iq:version", [](const orlix::Element&) {}, "localhost");
         run.counting = true;
         run.say(
             "<message from='a@localhost/b'><body>hi</body></message><iq type='get' id='q1' "
             "from='localhost'><query xmlns='jabber:iq:version'/></iq>");
         if (run.testling) run.testling->stop();
         run.say("</stream:stream>");
     }},
    {"CertificateRefused",
     [](DestroyingRun& run) {
         startTls(run);
         run.logIn(Stage::Header);
         run.say(test::features(test::startTlsFeature(true)));
         run.proceedToTls(test::connectionAuthorities().stranger.issue("localhost"));
         run.say(test::xmppServerHeader("s2"));
     }},
    {"DirectTlsThenStreamError",
     [](DestroyingRun& run) {
         // The server side has to be ready before start(), because with direct TLS the client
         // speaks first; pump() then carries the handshake.
         run.acceptTls(test::connectionAuthorities().trusted.issue("localhost"));
         run.watch(test::testSettings(Connection::Tls::Direct)).start();
         run.pump();
         run.say(test::xmppServerHeader("s1") + test::features(test::mechanismsFeature({"PLAIN"})));
         run.say(
             "<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>"
             "</stream:stream>");
     }},
    {"PasswordRefused",
     [](DestroyingRun& run) {
         startTls(run);
         run.logIn(Stage::Encrypted);
         run.say(test::sasl("failure", "<not-authorized/>"));
     }},
    {"SettingsRefused",
     [](DestroyingRun& run) {
         Connection::Settings settings = test::testSettings();
         // An empty domain ends the attempt inside start(), so the connection gets destroyed while
         // its own start() is still running.
         settings.domain = "";
         run.watch(settings).start();
     }},
    {"TransportClosedDuringTheHandshake",
     [](DestroyingRun& run) {
         startTls(run);
         run.logIn(Stage::Header);
         run.say(test::features(test::startTlsFeature(true)) + test::tlsProceed);
         run.hangUp();
     }},
    {"MalformedStreamAfterLogin",
     [](DestroyingRun& run) {
         startTls(run);
         run.logIn(Stage::Bound);
         // The first message is complete, then </message> closes a <presence>: one push delivers a
         // stanza, hits the parser error and still has input left over.
         run.say("<message><body>one</body></message><presence></message><message/>");
     }},
};

class ConnectionDestruction : public ::testing::TestWithParam<Scenario> {};

// With 5 points counted, the scenario is played six times: once whole, then with the connection
// destroyed at points 1 to 5.
TEST_P(ConnectionDestruction, AtEveryPointInsideEachSignalAndBetweenPushes) {
    std::size_t points;
    {
        DestroyingRun complete(0);
        GetParam().play(complete);
        ASSERT_TRUE(complete.testling) << "the scenario destroys the connection itself";
        points = complete.reached;
    }
    // Without any points the loop below would be skipped and the test would pass having checked
    // nothing.
    ASSERT_GT(points, 0u);
    for (std::size_t at = 1; at <= points; ++at) {
        SCOPED_TRACE("destroyed at point " + std::to_string(at) + " of " + std::to_string(points));
        DestroyingRun run(at);
        GetParam().play(run);
        // An empty testling proves that the replay did reach its point; a replay with fewer points
        // than the counting run fails here.
        EXPECT_FALSE(run.testling);
    }
}

INSTANTIATE_TEST_SUITE_P(Each, ConnectionDestruction, ::testing::ValuesIn(scenarios),
                         [](const ::testing::TestParamInfo<Scenario>& param) { return param.param.name; });

}  // namespace
