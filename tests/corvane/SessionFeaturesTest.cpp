/*
 * Plays the server against a Session and compares what the session sends and signals, line by line
 * and in order, with an expected transcript. The first half logs in with Session::Sasl: header,
 * stream features, STARTTLS, a second header once TLS is up, then a SASL mechanism, or an
 * auth-error where the login has to stop. The second half runs the legacy jabber:iq:auth methods
 * against servers that announce STARTTLS. take() hands over the lines gathered since the previous
 * call, so a bare take() drops those a test does not check.
 */
#include <corvane/Message.h>
#include <corvane/Session.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/XmppServer.h"

using corvane::Session;
using test::features;
using test::mechanismsFeature;
using test::other;
using test::startTlsFeature;
using Lines = std::vector<std::string>;

namespace {

// The client's own closing tag. In an expected transcript it shows that the session ended the
// stream itself; a failed TLS handshake and a refused legacy login leave it out.
const char* const closing = "out </stream:stream>";
const std::string startTlsOut = std::string("out ") + test::startTlsRequest;
// PLAIN stands first here, so the choice of SCRAM-SHA-1 shows that the session follows its own
// preference and not the server's order.
const std::string scramOffer = features(mechanismsFeature({"PLAIN", "SCRAM-SHA-1"}));
// Compared byte for byte, so the client nonce in the session under test has to be the fixed one
// that clientFirst contains.
const std::string scramAuth = "out <auth mechanism='SCRAM-SHA-1' xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" +
                              std::string(test::rfc5802::clientFirst) + "</auth>";
// The -1 stands where a server's error code would be. The reasons share that code, so the text is
// what tells them apart.
const char* const noStartTls =
    "auth-error -1 the server offers no STARTTLS: the login sends no credential over an unencrypted stream "
    "(setAllowPlaintext allows one)";
const char* const noTlsSlot = "auth-error -1 the server offers STARTTLS, but no slot of sigStartTls sets up TLS";

class SessionFeatures : public test::XmppFixture {};

TEST_F(SessionFeatures, HeaderCarriesTheVersion) {
    testling.connect("host", Session::Sasl, "user", "work", "pencil", false, true);
    EXPECT_EQ(test::out(test::xmppClientHeader), take());
    EXPECT_EQ(Session::Connecting, testling.getConnState());
    serve(test::xmppServerHeader("s1"));
    // A root with a version announces stream features, so the session waits for them and the
    // header alone draws no answer.
    EXPECT_EQ(Lines(), take());
}

TEST_F(SessionFeatures, StartTlsIsUsedRequiredOrNot) {
    for (bool required : {true, false}) {
        SCOPED_TRACE(required);
        openXmpp();
        const std::string offer = features(startTlsFeature(required) + mechanismsFeature({"PLAIN"}));
        serve(offer);
        // The request goes out before the features element is passed on as an ordinary stanza,
        // hence this order of the two lines.
        EXPECT_EQ(Lines({startTlsOut, other(offer)}), take());
        testling.disconnect();
    }
}

TEST_F(SessionFeatures, ProceedDropsTheRestOfItsBytesAndTheStreamRestartsAfterTls) {
    openXmpp();
    serve(features(startTlsFeature(true)));
    take();
    serve(std::string(test::tlsProceed) + "\x16\x03\x01\x02\x00<message><body>x</body></message>");
    // After start-tls the session stays silent and in Connecting until the application reports the
    // handshake. A header sent earlier would travel ahead of the TLS layer.
    EXPECT_EQ(Lines({"start-tls", other(test::tlsProceed)}), take());
    EXPECT_EQ(Session::Connecting, testling.getConnState());
    testling.tlsStarted();
    EXPECT_EQ(test::out(test::xmppClientHeader), take());
    // The restarted stream brings its own features. With TLS up the offer leads straight to SASL,
    // although it no longer lists STARTTLS.
    serve(test::xmppServerHeader("s2") + scramOffer);
    EXPECT_EQ(Lines({scramAuth, other(scramOffer)}), take());
}

// Here the slot calls tlsStarted() before it returns, so the session is re-entered while it still
// handles the proceed element. The new header therefore comes between start-tls and the proceed
// stanza, which is passed on last.
TEST_F(SessionFeatures, TlsMayStartFromTheSlotItself) {
    tlsAtOnce = true;
    openXmpp();
    serve(features(startTlsFeature(false)));
    serve(test::tlsProceed);
    EXPECT_EQ(test::concat({startTlsOut, other(features(startTlsFeature(false))), "start-tls"},
                           test::concat(test::out(test::xmppClientHeader), {other(test::tlsProceed)})),
              take());
    serve(test::xmppServerHeader("s2") + scramOffer);
    EXPECT_EQ(Lines({scramAuth, other(scramOffer)}), take());
}

TEST_F(SessionFeatures, RefusedStartTlsEndsTheLogin) {
    openXmpp();
    serve(features(startTlsFeature(true)));
    take();
    const std::string failure = "<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
    serve(failure);
    // The stream is still plain XML at this point, so it can be closed in the regular way before
    // the error is reported.
    EXPECT_EQ(Lines({closing, "auth-error -1 the server refused to start TLS", other(failure)}), take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

TEST_F(SessionFeatures, FailedTlsIsReportedAndNothingIsSent) {
    openXmpp();
    serve(features(startTlsFeature(true)));
    serve(test::tlsProceed);
    take();
    testling.tlsFailed("certificate verify failed");
    // No closing tag this time: the connection is in the middle of a failed handshake, and text
    // written now would not be protected by TLS.
    EXPECT_EQ(Lines({"auth-error -1 TLS failed: certificate verify failed"}), take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
    // What the application sends after the failure would go out in the clear.
    testling << "<presence/>";
    testling << corvane::Message("u@h", "hi", corvane::Message::Chat, false);
    testling.roster().fetch();
    testling.tlsStarted();
    testling.tlsFailed("again");
    // The failure already ended the session, so there is nothing left to close and the call
    // returns false without a line.
    EXPECT_FALSE(testling.disconnect());
    EXPECT_EQ(Lines(), take());
}

// The wait begins with the server's proceed, not with the client's request. Both calls are tried
// once before the features and once after the request, and neither may change the state or add a
// line.
TEST_F(SessionFeatures, TlsCallsOutsideTheWaitDoNothing) {
    openXmpp();
    testling.tlsStarted();
    testling.tlsFailed("early");
    serve(features(startTlsFeature(true)));
    testling.tlsStarted();
    testling.tlsFailed("early");
    EXPECT_EQ(Lines({startTlsOut, other(features(startTlsFeature(true)))}), take());
    EXPECT_EQ(Session::Connecting, testling.getConnState());
}

// SCRAM does not reveal the password, yet it is held back as well: without TLS no mechanism is
// used unless setAllowPlaintext is on.
TEST_F(SessionFeatures, ServerWithoutStartTlsGetsNoCredential) {
    openXmpp();
    serve(scramOffer);
    EXPECT_EQ(Lines({closing, noStartTls, other(scramOffer)}), take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

// The first connection reaches TLS, the second does not. If the session kept the encrypted state
// over disconnect(), it would take the PLAIN offer and send the password in the clear.
TEST_F(SessionFeatures, EncryptionDoesNotOutliveTheConnection) {
    openEncrypted();
    testling.disconnect();
    openXmpp();
    const std::string plainOnly = features(mechanismsFeature({"PLAIN"}));
    serve(plainOnly);
    EXPECT_EQ(Lines({closing, noStartTls, other(plainOnly)}), take());
}

TEST_F(SessionFeatures, StartTlsWithoutASlotToRunItGetsNoCredential) {
    // Removes the slot the fixture attached. STARTTLS needs somebody to run the handshake, so the
    // session must not even send the request.
    testling.sigStartTls.clear();
    for (bool required : {true, false}) {
        SCOPED_TRACE(required);
        openXmpp();
        const std::string offer = features(startTlsFeature(required) + mechanismsFeature({"SCRAM-SHA-1"}));
        serve(offer);
        EXPECT_EQ(Lines({closing, noTlsSlot, other(offer)}), take());
    }
}

TEST_F(SessionFeatures, AllowedPlaintextLogsInWithScramButNeverPlain) {
    testling.setAllowPlaintext(true);
    EXPECT_TRUE(testling.getAllowPlaintext());
    openXmpp();
    serve(scramOffer);
    EXPECT_EQ(Lines({scramAuth, other(scramOffer)}), take());

    // The setting belongs to the session and not to one connection, so it still holds for the next
    // stream.
    testling.disconnect();
    openXmpp();
    const std::string plainOnly = features(mechanismsFeature({"PLAIN"}));
    serve(plainOnly);
    // PLAIN stays tied to TLS even with plaintext allowed. The reason lists both sides'
    // mechanisms, so the mismatch can be read from the error alone.
    EXPECT_EQ(Lines({closing,
                     "auth-error -1 no SASL mechanism to log in with: the server offers PLAIN; the session uses "
                     "SCRAM-SHA-256, SCRAM-SHA-1 and, over TLS only, PLAIN",
                     other(plainOnly)}),
              take());
}

// Three streams under the same setting: with a slot, STARTTLS wins over the SCRAM offer; without
// one, an optional STARTTLS is skipped in favour of SCRAM, and a required one ends the login.
TEST_F(SessionFeatures, AllowedPlaintextStillPrefersTls) {
    testling.setAllowPlaintext(true);
    openXmpp();
    const std::string offer = features(startTlsFeature(false) + mechanismsFeature({"SCRAM-SHA-1"}));
    serve(offer);
    EXPECT_EQ(Lines({startTlsOut, other(offer)}), take());

    // Without a TLS slot an optional STARTTLS is passed by, a required one is not.
    testling.sigStartTls.clear();
    testling.disconnect();
    openXmpp();
    serve(offer);
    EXPECT_EQ(Lines({scramAuth, other(offer)}), take());
    testling.disconnect();
    openXmpp();
    const std::string required = features(startTlsFeature(true) + mechanismsFeature({"SCRAM-SHA-1"}));
    serve(required);
    EXPECT_EQ(Lines({closing, noTlsSlot, other(required)}), take());
}

TEST_F(SessionFeatures, StreamWithoutVersionCannotLogInThisWay) {
    testling.connect("host", Session::Sasl, "user", "work", "pencil", false, true);
    take();
    serve(test::serverHeader);
    // The refusal follows the root at once. Waiting for features would hang, since a stream
    // without a version need not send them.
    EXPECT_EQ(Lines({closing,
                     "auth-error -1 the server's stream has no version 1.0, so it offers neither STARTTLS nor SASL: "
                     "it needs a legacy login method"}),
              take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

TEST_F(SessionFeatures, WithoutAutoLoginTheLoginStartsOnTheSecondConnect) {
    testling.connect("host", Session::Sasl, "user", "work", "pencil", false, false);
    take();
    serve(test::xmppServerHeader("s1"));
    EXPECT_EQ(Lines({"connected s1"}), take());
    const std::string offer = features(startTlsFeature(true));
    serve(offer);
    // The offer is passed on but not acted upon; the session has to remember it, because the
    // server will not send it again when the login starts.
    EXPECT_EQ(Lines({other(offer)}), take());
    testling.connect("host", Session::Sasl, "user", "work", "pencil", false, true);
    EXPECT_EQ(Lines({startTlsOut}), take());
    // A further connect while the login is under way sends nothing again.
    testling.connect("host", Session::Sasl, "user", "work", "pencil", false, true);
    EXPECT_EQ(Lines(), take());
}

// The legacy methods and a server that says it requires TLS.
const char* const authGet =
    "out <iq id='j0' type='get'><query xmlns='jabber:iq:auth'><username>joe</username></query></iq>";
// Carries j1 right after the get with j0: Password does not wait for the answer to the get.
const char* const passwordSet =
    "out <iq id='j1' type='set'><query xmlns='jabber:iq:auth'><username>joe</username><resource>work</resource>"
    "<password>secret</password></query></iq>";
const char* const tlsRequired =
    "auth-error -1 the server requires TLS (STARTTLS) before any login: the legacy login sends no credential; log "
    "in with Session::Sasl";

class LegacyFeatures : public test::SessionFixture {
protected:
    // Drops the header lines, so each test starts with what the server's root brings about.
    void connectWith(Session::AuthType method, bool createAccount = false, bool autoLogin = true) {
        testling.connect("host", method, "joe", "work", "secret", createAccount, autoLogin);
        take();
    }
};

TEST_F(LegacyFeatures, VersionedStreamWaitsForTheFeaturesAndKeepsTheLegacyBytes) {
    connectWith(Session::Password);
    serve(test::xmppServerHeader("s1"));
    // The get is held back until the features show whether TLS is required.
    EXPECT_EQ(Lines(), take());
    const std::string offer = features(mechanismsFeature({"PLAIN"}));
    serve(offer);
    EXPECT_EQ(Lines({authGet, passwordSet, other(offer)}), take());
}

TEST_F(LegacyFeatures, RequiredTlsStopsEveryMethodBeforeItsCredential) {
    const std::string offer = features(startTlsFeature(true));
    struct Case {
        const char* name;
        std::string server;  // what the server sends, in one push
    };
    for (Session::AuthType method : {Session::Password, Session::Digest, Session::Automatic, Session::ZeroKnowledge}) {
        for (bool createAccount : {false, true}) {
            // The three servers differ in when the requirement becomes known: with a versioned
            // root, with a root without version in the same push, or in a push of its own.
            for (const Case& c : {Case{"versioned stream", test::xmppServerHeader("s1") + offer},
                                  Case{"features right after the root", test::serverHeader + offer},
                                  Case{"versioned, features apart", test::xmppServerHeader("s1")}}) {
                SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(method) +
                             (createAccount ? " registering" : ""));
                connectWith(method, createAccount);
                serve(c.server);
                if (c.server.find("features") == std::string::npos) serve(offer);
                EXPECT_EQ(Lines({tlsRequired, other(offer)}), take());
                // Unlike a refused SASL login, the stream stays open, so the application can
                // choose what to do next.
                EXPECT_EQ(Session::Connecting, testling.getConnState());
                // Another try on the same stream is refused the same way.
                testling.connect("host", method, "joe", "work", "secret", false, true);
                EXPECT_EQ(Lines({tlsRequired}), take());
                // Ends the stream and drops its closing line, so the next combination starts from
                // a new connection.
                testling.disconnect();
                take();
            }
        }
    }
}

// A root without version lets the get go out before the features arrive in a later push. The
// requirement then cancels the login under way: the late answer to j0 reaches sigIQ but draws no
// credential, although it offers the password method.
TEST_F(LegacyFeatures, FeaturesAfterTheOfferWasAskedForStopTheLogin) {
    connectWith(Session::Automatic);
    serve(test::serverHeader);
    EXPECT_EQ(Lines({authGet}), take());
    const std::string offer = features(startTlsFeature(true));
    serve(offer);
    EXPECT_EQ(Lines({tlsRequired, other(offer)}), take());
    const std::string answer =
        "<iq id='j0' type='result'><query xmlns='jabber:iq:auth'><username/><password/>"
        "<resource/></query></iq>";
    serve(answer);
    EXPECT_EQ(Lines({"iq " + answer}), take());
}

TEST_F(LegacyFeatures, OptionalTlsRightAfterTheRootKeepsTheLegacyBytes) {
    connectWith(Session::Password);
    const std::string offer = features(startTlsFeature(false));
    serve(test::serverHeader + offer);
    // An optional STARTTLS does not hold up the legacy login, and the features are passed on after
    // its two requests.
    EXPECT_EQ(Lines({authGet, passwordSet, other(offer)}), take());
}

TEST_F(LegacyFeatures, WithoutAutoLoginTheRefusalComesWithTheLogin) {
    connectWith(Session::Password, false, false);
    const std::string offer = features(startTlsFeature(true));
    serve(test::serverHeader + offer);
    // The requirement is noted but not reported yet, since no login was asked for. It comes up as
    // soon as the second connect asks for one.
    EXPECT_EQ(Lines({"connected s1", other(offer)}), take());
    testling.connect("host", Session::Password, "joe", "work", "secret", false, true);
    EXPECT_EQ(Lines({tlsRequired}), take());
}

}  // namespace
