/*
 * Plays the server's side of a stream against a real connection and compares, byte for byte, what
 * the client sends and how the attempt ends. A test builds the connection with make(), starts it,
 * then alternates say() for the server's text with heard(), which returns what the client has sent
 * since the last call. Each end is recorded in ends as kind|condition|text|code, and bytesAfterEnd
 * counts what still leaves after that. logIn() takes a stream to a chosen stage, so that later
 * tests script only what follows. The groups cover whole logins, refused certificates and
 * settings, the kinds of end, restarting and stream resumption.
 */
#include <corvane/Connection.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/x509_vfy.h>

#include "support/ConnectionPeer.h"
#include "support/XmppServer.h"

using corvane::Connection;
using corvane::Ending;
using test::ConnectionPeer;
using test::features;
using test::mechanismsFeature;
using test::sasl;
using test::startTlsFeature;
using test::xmppServerHeader;
using Lines = std::vector<std::string>;
using Stage = ConnectionPeer::Stage;

namespace {

const char* const closingTag = "</stream:stream>";
// j0 is the first id a session hands out, so the server's answer has to carry j0 to be taken as
// the reply to this request.
const char* const bindRequest =
    "<iq id='j0' type='set'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>work</resource></bind></iq>";

// Satisfies both certificate checks: the authority is the trusted one and the name equals the
// domain in the test settings.
test::Identity localhost() { return test::connectionAuthorities().trusted.issue("localhost"); }

class ConnectionTranscript : public ConnectionPeer, public ::testing::WithParamInterface<std::size_t> {
protected:
    // Sets how the server's bytes are cut up before any are said. The expected transcript is the
    // same for every size, so parsing must not depend on where a push ends. GetParam() can be used
    // here because the parameter is set before the fixture is constructed.
    ConnectionTranscript() { chunk = GetParam(); }
};

// The client opens the stream three times: in plaintext, again inside TLS and again after
// authentication. What the server offered before each restart no longer counts, so it sends a new
// header and new features each time.
TEST_P(ConnectionTranscript, StartTlsThenSaslThenBindingThenLogout) {
    make(test::testSettings()).start();
    EXPECT_EQ(test::xmppHeaderToLocalhost(), heard());
    say(xmppServerHeader("s1") + features(startTlsFeature(true)));
    EXPECT_EQ(test::startTlsRequest, heard());
    // Asking for TLS is not yet encryption; this turns true only after the handshake.
    EXPECT_FALSE(testling->isEncrypted());

    proceedToTls(localhost());
    ASSERT_TRUE(tlsServer->isEstablished()) << tlsServer->failure();
    EXPECT_EQ("localhost", tlsServer->serverName());
    // ALPN is offered only with direct TLS; after STARTTLS both sides already know that the
    // protocol is XMPP.
    EXPECT_EQ("", tlsServer->offeredProtocols());
    EXPECT_TRUE(testling->isEncrypted());
    EXPECT_EQ("TLSv1.3", testling->tlsProtocol());
    EXPECT_EQ(test::xmppHeaderToLocalhost(), heard());

    say(xmppServerHeader("s2") + features(mechanismsFeature({"PLAIN"})));
    EXPECT_EQ(test::plainAuth, heard());
    say(sasl("success", ""));
    EXPECT_EQ(test::xmppHeaderToLocalhost(), heard());
    say(xmppServerHeader("s3") + features(test::bindFeature));
    EXPECT_EQ(bindRequest, heard());
    bool connected = false;
    // Connected before the bind result is said, because that result is what makes sigConnected
    // fire.
    testling->session().sigConnected.connect([&](const orlix::Element&) { connected = true; });
    say(test::bound("j0", "user@localhost/work"));
    EXPECT_TRUE(connected);
    EXPECT_EQ(corvane::Session::Connected, testling->session().getConnState());
    // Drops what the client sends on its own after binding, such as the roster request, so that
    // the next heard() holds the closing tag alone.
    heard();

    testling->stop();
    EXPECT_EQ(closingTag, heard());
    // The client closes its TLS side right after its closing tag, without waiting for the
    // server's.
    EXPECT_TRUE(tlsServer->peerClosed());
    EXPECT_EQ(Lines({"ClosedByApplication|||0"}), ends);
    // The server's own closing tag, read before the socket closes, changes nothing.
    say(closingTag);
    // The transport closing after a finished stream must not add a ConnectionLost to the end
    // already reported.
    testling->transportClosed();
    EXPECT_EQ(Lines({"ClosedByApplication|||0"}), ends);
    EXPECT_EQ(0u, bytesAfterEnd);
}

TEST_P(ConnectionTranscript, DirectTlsFromTheFirstByteWithAlpnAndNoStartTls) {
    acceptTls(localhost());
    make(test::testSettings(Connection::Tls::Direct)).start();
    pump();
    ASSERT_TRUE(tlsServer->isEstablished()) << tlsServer->failure();
    EXPECT_EQ("localhost", tlsServer->serverName());
    // ALPN names are sent with a length byte in front: 0x0b is 11, the length of xmpp-client. The
    // escape stops before the x, which is not a hex digit.
    EXPECT_EQ("\x0bxmpp-client", tlsServer->offeredProtocols());
    EXPECT_EQ(test::xmppHeaderToLocalhost(), heard());
    // A STARTTLS offer over TLS is not taken up.
    say(xmppServerHeader("s1") + features(startTlsFeature(false) + mechanismsFeature({"PLAIN"})));
    EXPECT_EQ(test::plainAuth, heard());
    say(sasl("success", ""));
    EXPECT_EQ(test::xmppHeaderToLocalhost(), heard());
    // Only the second header here, since direct TLS has no plaintext stream before it.
    say(xmppServerHeader("s2") + features(test::bindFeature));
    EXPECT_EQ(bindRequest, heard());
    say(test::bound("j0", "user@localhost/work"));
    EXPECT_EQ(corvane::Session::Connected, testling->session().getConnState());
    heard();
    say(closingTag);
    // When the server closes first, the client still answers with its own closing tag before it
    // shuts TLS down.
    EXPECT_EQ(closingTag, heard());
    EXPECT_TRUE(tlsServer->peerClosed());
    EXPECT_EQ(Lines({"ClosedByServer|||0"}), ends);
    EXPECT_EQ(0u, bytesAfterEnd);
}

// With 0 the server's text is not cut up; the two suites below repeat both transcripts in pieces
// of 1 and 7 bytes.
INSTANTIATE_TEST_SUITE_P(Whole, ConnectionTranscript, ::testing::Values(0));
INSTANTIATE_TEST_SUITE_P(ByteByByte, ConnectionTranscript, ::testing::Values(1));
INSTANTIATE_TEST_SUITE_P(SevenBytes, ConnectionTranscript, ::testing::Values(7));

// Certificates the client refuses, over STARTTLS and over direct TLS: the
// end is Certificate with OpenSSL's reason, and no plaintext ever reached the
// server.
struct CertificateCase {
    const char* name;
    // A function, so that the certificate is issued when the test runs and not while the static
    // table is being initialised.
    std::function<test::Identity()> identity;
    // An OpenSSL verification code; the test turns it into the text that the end must quote.
    long verdict;
};

// Each case breaks one thing and keeps the rest valid, so that the verdict is unambiguous. The
// stranger's certificate has the right name, and the one for example.org comes from the trusted
// authority. The range -30 to -1 lies wholly in the past, 1 to 30 wholly in the future.
const CertificateCase certificateCases[] = {
    {"UnknownAuthority", [] { return test::connectionAuthorities().stranger.issue("localhost"); },
     X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
    {"Expired", [] { return test::connectionAuthorities().trusted.issue("localhost", -30, -1); },
     X509_V_ERR_CERT_HAS_EXPIRED},
    {"NotYetValid", [] { return test::connectionAuthorities().trusted.issue("localhost", 1, 30); },
     X509_V_ERR_CERT_NOT_YET_VALID},
    {"OtherName", [] { return test::connectionAuthorities().trusted.issue("example.org"); },
     X509_V_ERR_HOSTNAME_MISMATCH},
};

void PrintTo(const CertificateCase& c, std::ostream* out) { *out << c.name; }

class ConnectionCertificate : public ConnectionPeer,
                              public ::testing::WithParamInterface<std::tuple<CertificateCase, Connection::Tls>> {};

// Both ways into TLS must end alike, although the server's part differs: with direct TLS it has to
// accept before start(), with STARTTLS only after the client's request.
TEST_P(ConnectionCertificate, RefusedCertificateEndsWithItsOwnKindBeforeAnyPlaintext) {
    const CertificateCase& c = std::get<0>(GetParam());
    const Connection::Tls how = std::get<1>(GetParam());
    make(test::testSettings(how));
    if (how == Connection::Tls::Direct) {
        acceptTls(c.identity());
        testling->start();
        pump();
    } else {
        testling->start();
        say(xmppServerHeader("s1") + features(startTlsFeature(true)));
        // Reading here also empties the buffer of the plaintext phase, the only text the client
        // may send in this test.
        EXPECT_EQ(test::xmppHeaderToLocalhost() + test::startTlsRequest, heard());
        proceedToTls(c.identity());
    }
    EXPECT_EQ(Lines({"Certificate||certificate verification failed for localhost: " +
                     std::string(X509_verify_cert_error_string(c.verdict)) + "|0"}),
              ends);
    // received() is what the server decrypted; a stream header here would mean that the client had
    // spoken before judging the certificate.
    EXPECT_EQ("", tlsServer->received());
    EXPECT_FALSE(testling->isEncrypted());
    // Text arriving after the refusal must bring neither an answer nor a second end.
    say(xmppServerHeader("s2"));
    EXPECT_EQ(0u, bytesAfterEnd);
    EXPECT_EQ(1u, ends.size());
}

INSTANTIATE_TEST_SUITE_P(Refused, ConnectionCertificate,
                         ::testing::Combine(::testing::ValuesIn(certificateCases),
                                            ::testing::Values(Connection::Tls::StartTls, Connection::Tls::Direct)),
                         [](const ::testing::TestParamInfo<ConnectionCertificate::ParamType>& param) {
                             // Gives names such as ExpiredDirect and ExpiredStartTls; without the
                             // suffix the two variants would share a name, which GoogleTest
                             // rejects.
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) == Connection::Tls::Direct ? "Direct" : "StartTls");
                         });

// Settings that cannot work end the attempt inside start(), before any byte.
struct SettingsCase {
    const char* name;
    // Applied to settings that otherwise work, so the one change is what gets refused.
    std::function<void(Connection::Settings&)> change;
    // The expected text of the end; "..." stands for the CA file's path, which is known only at
    // run time.
    const char* text;
};

const SettingsCase settingsCases[] = {
    {"NoDomain", [](Connection::Settings& s) { s.domain = ""; }, "the account's address has no domain"},
    {"DomainWithSpace", [](Connection::Settings& s) { s.domain = "local host"; },
     "the domain 'local host' has a character a host name cannot have"},
    {"DomainWithEmptyLabel", [](Connection::Settings& s) { s.domain = "example..org"; },
     "the domain 'example..org' has an empty part between dots"},
    {"NoUser", [](Connection::Settings& s) { s.setAddress("localhost/work"); },
     "the account's address has no user name"},
    {"UserWithQuote", [](Connection::Settings& s) { s.user = "o'neil"; },
     "the user name 'o'neil' has a space, a quote, ':', '/' or '@'"},
    {"ResourceWithNewline", [](Connection::Settings& s) { s.resource = "a\nb"; },
     "the resource has a control character"},
    {"MissingCaFile", [](Connection::Settings& s) { s.caFile = "/nonexistent/ca.pem"; },
     "cannot load the CA file /nonexistent/ca.pem: No such file or directory"},
    {"CaFileWithoutCertificates",
     [](Connection::Settings& s) {
         // Static, because start() reads the file after this lambda has returned; a local one
         // would be gone by then.
         static const test::TemporaryFile notPem("not a certificate\n");
         s.caFile = notPem.path();
     },
     "cannot load the CA file ...: no certificate or crl found"},
    {"LegacyLoginWithStartTls", [](Connection::Settings& s) { s.login = corvane::Session::Digest; },
     "the legacy login methods do not start TLS: log in with Session::Sasl, or choose Tls::Direct (or, unsafely, "
     "Tls::UnsafePlaintext)"},
    {"CertificateNameWithSlash", [](Connection::Settings& s) { s.certificateName = "a/b"; },
     "the certificate name 'a/b' has a character a host name cannot have"},
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class ConnectionSettings : public ConnectionPeer, public ::testing::WithParamInterface<SettingsCase> {};

// No pump() or say() comes before the checks, so the end has to be reported by the time start()
// returns.
TEST_P(ConnectionSettings, RefusedBeforeAnyByteLeaves) {
    Connection::Settings settings = test::testSettings();
    GetParam().change(settings);
    make(settings).start();
    std::string text = GetParam().text;
    // Only three dots in a row are replaced, so the text with 'example..org' stays as it is.
    const std::size_t elided = text.find("...");
    if (elided != std::string::npos) text.replace(elided, 3, settings.caFile);
    EXPECT_EQ(Lines({"Settings||" + text + "|0"}), ends);
    EXPECT_EQ("", heard());
    EXPECT_EQ(corvane::Session::Disconnected, testling->session().getConnState());
    // Nothing is pushed into a connection whose attempt has ended.
    say(xmppServerHeader("s1"));
    EXPECT_EQ(1u, ends.size());
}

INSTANTIATE_TEST_SUITE_P(Refused, ConnectionSettings, ::testing::ValuesIn(settingsCases),
                         [](const ::testing::TestParamInfo<SettingsCase>& param) { return param.param.name; });

// The first address splits into alice, example.org and phone/2: the second slash belongs to the
// resource. The second has no '@' and no slash, so it is all domain.
TEST(ConnectionSettingsAddress, SetAddressSplitsAtTheFirstAtAndTheSlashAfterIt) {
    Connection::Settings settings;
    settings.setAddress("alice@example.org/phone/2");
    EXPECT_EQ(Lines({"alice", "example.org", "phone/2"}), Lines({settings.user, settings.domain, settings.resource}));
    // Uses the same object again to show that the old user and resource are cleared and not left
    // behind.
    settings.setAddress("example.org");
    EXPECT_EQ(Lines({"", "example.org", ""}), Lines({settings.user, settings.domain, settings.resource}));
}

// Every way a logged-in (or half logged-in) stream ends, each reported once
// with its kind and condition, and nothing leaves afterwards, whatever the
// server or the application still do.
struct EndCase {
    const char* name;
    // How far logIn() goes before act takes over. At Plain the client waits for the answer to its
    // STARTTLS request, at Encrypted for the answer to its password, at Authenticated for the
    // answer to its bind request.
    Stage stage;
    std::function<void(ConnectionPeer&, Connection&)> act;
    // The one entry that ends must hold, as kind|condition|text|code, with absent parts empty and
    // an absent code 0.
    const char* expected;
};

void say(ConnectionPeer& peer, const std::string& text) { peer.say(text); }

const EndCase endCases[] = {
    {"NoTlsOffered", Stage::Header,
     [](ConnectionPeer& p, Connection&) { say(p, features(mechanismsFeature({"PLAIN"}))); },
     "NoSafeLogin||the server offers no TLS|0"},
    {"StartTlsRefused", Stage::Plain,
     [](ConnectionPeer& p, Connection&) { say(p, "<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"); },
     "Tls||the server refused to start TLS|0"},
    {"PasswordRefused", Stage::Encrypted,
     [](ConnectionPeer& p, Connection&) { say(p, sasl("failure", "<not-authorized/><text>wrong password</text>")); },
     "AuthenticationRefused|not-authorized|wrong password|401"},
    {"BindRefused", Stage::Authenticated,
     [](ConnectionPeer& p, Connection&) {
         // The id must be j0 to answer the bind request. The error carries no code of its own, yet
         // the end reports 405 for not-allowed, as it reports 401 for not-authorized above.
         say(p,
             "<iq type='error' id='j0'><error type='cancel'><not-allowed "
             "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
     },
     "BindRefused|not-allowed||405"},
    {"StreamError", Stage::Bound,
     [](ConnectionPeer& p, Connection&) {
         say(p, "<stream:error><host-unknown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>");
     },
     "StreamError|host-unknown||0"},
    {"MalformedStream", Stage::Bound, [](ConnectionPeer& p, Connection&) { say(p, "<message></presence>"); },
     "MalformedStream||mismatched tag|0"},
    {"LimitCrossed", Stage::Bound,
     [](ConnectionPeer& p, Connection& c) {
         // Set only after the login, so that the login's own elements are not measured against it.
         // The message below is 9 + 6 + 100 + 7 + 10 = 132 bytes, well over 64.
         c.session().setMaxElementSize(64);
         say(p, "<message><body>" + std::string(100, 'x') + "</body></message>");
     },
     "LimitCrossed||element larger than the maximum element size of 64 bytes|0"},
    {"ClosedByServer", Stage::Bound, [](ConnectionPeer& p, Connection&) { say(p, closingTag); }, "ClosedByServer|||0"},
    {"ClosedByApplication", Stage::Bound, [](ConnectionPeer&, Connection& c) { c.stop(); }, "ClosedByApplication|||0"},
    {"TransportClosedWhileLoggedIn", Stage::Bound, [](ConnectionPeer& p, Connection&) { p.hangUp(); },
     "ConnectionLost||the server hung up|0"},
    {"TransportClosedBeforeTls", Stage::Plain, [](ConnectionPeer& p, Connection&) { p.hangUp(); },
     "ConnectionLost||the server hung up|0"},
    {"CloseNotifyWithoutStreamEnd", Stage::Bound,
     [](ConnectionPeer& p, Connection&) {
         // Closes TLS in good order but without </stream:stream>, which counts as a lost
         // connection and not as ClosedByServer. pump() is needed to carry the close to the
         // client.
         p.tlsServer->close();
         p.pump();
     },
     "ConnectionLost||the server closed the TLS connection without closing its stream|0"},
    {"BrokenTlsRecord", Stage::Bound, [](ConnectionPeer& p, Connection&) { p.sayGarbage(); },
     "Tls||TLS connection failed: decryption failed or bad record mac|0"},
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class ConnectionEnd : public ConnectionPeer, public ::testing::WithParamInterface<EndCase> {};

// Runs each case in two halves: the act must produce exactly the expected end, then the
// application, the server and the transport all try to stir the ended connection again.
TEST_P(ConnectionEnd, EndsOnceWithItsKindAndSendsNothingAfterwards) {
    make(test::testSettings()).start();
    logIn(GetParam().stage);
    // A login that had already ended would make the result of act meaningless, so the test stops
    // here.
    ASSERT_EQ(Lines(), ends);
    GetParam().act(*this, *testling);
    EXPECT_EQ(Lines({GetParam().expected}), ends);
    EXPECT_TRUE(testling->isEnded());

    // Whatever follows goes nowhere.
    bytesAfterEnd = 0;
    testling->session() << "<presence/>";
    testling->stop();
    // Cases that end before the handshake have no TLS session to write through.
    if (tlsServer && tlsServer->isEstablished()) {
        tlsServer->write(test::bound("j0", "user@localhost/work"));
        pump();
    }
    testling->transportClosed();
    EXPECT_EQ(0u, bytesAfterEnd);
    EXPECT_EQ(1u, ends.size());
}

INSTANTIATE_TEST_SUITE_P(Each, ConnectionEnd, ::testing::ValuesIn(endCases),
                         [](const ::testing::TestParamInfo<EndCase>& param) { return param.param.name; });

// A second start() on the same object must begin from plaintext again with clean state, while the
// session's id counter carries on.
TEST_F(ConnectionPeer, StartsAgainAfterTheEndWithAFreshTlsLayer) {
    make(test::testSettings()).start();
    logIn(Stage::Bound);
    say(closingTag);
    heard();
    ASSERT_EQ(Lines({"ClosedByServer|||0"}), ends);

    // The new attempt starts with a plaintext header, so the server's TLS side of the first one
    // has to go before start().
    tlsServer.reset();
    bytesAfterEnd = 0;
    testling->start();
    EXPECT_FALSE(testling->isEnded());
    // start() clears the previous end, so ending() describes the current attempt only.
    EXPECT_EQ(corvane::Ending::Kind::None, testling->ending().kind);
    EXPECT_EQ(test::xmppHeaderToLocalhost(), heard());
    // The session's ids go on counting: the roster request of the first stream was j1.
    logIn(Stage::Bound, "j2");
    // The first stream used j0 for binding and j1 for the roster, so this one uses j2 and j3. Its
    // opening header was already read above.
    EXPECT_EQ(
        test::startTlsRequest + test::xmppHeaderToLocalhost() + test::plainAuth + test::xmppHeaderToLocalhost() +
            "<iq id='j2' type='set'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>work</resource></bind>"
            "</iq><iq id='j3' type='get'><query xmlns='jabber:iq:roster'/></iq>",
        heard());
    EXPECT_EQ(corvane::Session::Connected, testling->session().getConnState());
    testling->stop();
    EXPECT_EQ(Lines({"ClosedByServer|||0", "ClosedByApplication|||0"}), ends);
}

// While the stream lives, settings() keeps returning those it was started with. The new ones are
// handed over again after the close, and the following start() uses them.
TEST_F(ConnectionPeer, NewSettingsTakeEffectAtTheNextStartOnly) {
    Connection::Settings other = test::testSettings();
    other.domain = "example.org";
    make(test::testSettings()).start();
    testling->setSettings(other);
    EXPECT_EQ("localhost", testling->settings().domain);
    testling->transportClosed();
    testling->setSettings(other);
    testling->start();
    // Nothing was read in between, so this holds the headers of both attempts, the second
    // addressed to the new domain.
    EXPECT_EQ(test::xmppHeaderToLocalhost() +
                  "<stream:stream to='example.org' version='1.0' xmlns='jabber:client' "
                  "xmlns:stream='http://etherx.jabber.org/streams'>",
              heard());
}

TEST_F(ConnectionPeer, StartsAgainFromInsideSigEnded) {
    make(test::testSettings());
    // Limits the slot to one restart; otherwise every later end would start another attempt.
    bool again = true;
    testling->sigEnded.connect([&](const Ending&) {
        if (again) testling->start();
        again = false;
    });
    testling->start();
    testling->transportClosed();
    EXPECT_EQ(Lines({"ConnectionLost||the connection was closed|0"}), ends);
    // The new attempt began before transportClosed() returned, so the rest of that call must not
    // mark it as ended.
    EXPECT_FALSE(testling->isEnded());
    EXPECT_EQ(test::xmppHeaderToLocalhost() + test::xmppHeaderToLocalhost(), heard());
}

// stop() comes before any handshake byte has been exchanged. There is no encrypted channel for the
// closing tag yet, so it has to be left out, not sent in the clear.
TEST_F(ConnectionPeer, StopDuringTheDirectTlsHandshakeSendsNoPlaintext) {
    acceptTls(localhost());
    make(test::testSettings(Connection::Tls::Direct)).start();
    testling->stop();
    pump();
    EXPECT_EQ(Lines({"ClosedByApplication|||0"}), ends);
    EXPECT_EQ("", tlsServer->received());
    EXPECT_EQ(0u, bytesAfterEnd);
}

// The exception leaves push() after the connection has noted the end but before its own sigEnded
// has fired. The end must be neither lost nor reported twice.
TEST_F(ConnectionPeer, AnEndOwedWhenASlotThrewFiresAtTheEndOfTheNextCall) {
    make(test::testSettings()).start();
    // The session's sigEnded reaches the connection first, then this slot.
    bool thrown = false;
    testling->session().sigEnded.connect([&](const Ending&) {
        // Throws on the first end only, so that later calls can complete.
        if (!thrown) {
            thrown = true;
            throw std::runtime_error("from a slot");
        }
    });
    logIn(Stage::Bound);
    EXPECT_THROW(say(closingTag), std::runtime_error);
    EXPECT_EQ(Lines(), ends);
    // A push without bytes brings no input; it only gives the connection a call at whose end the
    // owed signal can fire.
    testling->push(nullptr, 0);
    EXPECT_EQ(Lines({"ClosedByServer|||0"}), ends);
    EXPECT_EQ(0u, bytesAfterEnd);
}

TEST_F(ConnectionPeer, StartIsIgnoredWhileTheStreamLives) {
    make(test::testSettings()).start();
    testling->start();
    // Exactly one header: the second start() neither reopens the stream nor sends anything.
    EXPECT_EQ(test::xmppHeaderToLocalhost(), heard());
}

TEST_F(ConnectionPeer, UnsafePlaintextLogsInWithoutTlsWhenNoneIsOffered) {
    make(test::testSettings(Connection::Tls::UnsafePlaintext)).start();
    // PLAIN is offered too, but the client picks SCRAM-SHA-1, which does not send the password
    // itself.
    say(xmppServerHeader("s1") + features(mechanismsFeature({"SCRAM-SHA-1", "PLAIN"})));
    const std::string scramStart =
        test::xmppHeaderToLocalhost() + "<auth mechanism='SCRAM-SHA-1' xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>";
    // Only the beginning is compared, because the SCRAM message that follows contains a nonce that
    // differs on each login.
    EXPECT_EQ(scramStart, heard().substr(0, scramStart.size()));
    EXPECT_FALSE(testling->isEncrypted());
}

}  // namespace

namespace {

const char* const smEnabled = "<enabled id='sm1' resume='true' xmlns='urn:xmpp:sm:3'/>";
// Said after authentication in the first login and in the resumption alike, so that on the second
// occasion the client could bind or resume and has to choose.
const std::string boundWithStreamManagement =
    xmppServerHeader("s3") + features(std::string(test::bindFeature) + "<sm xmlns='urn:xmpp:sm:3'/>");

// A lost transport leaves the stream to the next start(), which resumes it
// over a new TLS layer instead of binding, and resends what was not acknowledged.
TEST_F(ConnectionPeer, TheNextStartResumesAStreamLostWithTheTransport) {
    make(test::testSettings()).start();
    // Counts sigConnected, which must fire for the binding but not again for the resumption.
    int logins = 0;
    testling->session().sigConnected.connect([&](const orlix::Element&) { ++logins; });
    // Stops at Encrypted so that the remaining steps can be said by hand, with stream management
    // among the features.
    logIn(Stage::Encrypted);
    say(sasl("success", ""));
    say(boundWithStreamManagement);
    say(test::bound("j0", "user@localhost/work"));
    say(smEnabled);
    heard();
    testling->session() << "<message to='juliet@localhost' id='m1'/>";
    EXPECT_EQ("<message to='juliet@localhost' id='m1'/>", heard());
    testling->transportClosed("reset");
    EXPECT_EQ(Lines({"ConnectionLost||reset|0"}), ends);

    tlsServer.reset();
    testling->start();
    logIn(Stage::Encrypted);
    heard();
    say(sasl("success", ""));
    say(boundWithStreamManagement);
    // h is the number of stanzas the client has received since stream management was enabled. The
    // bind result came before that and nothing has come since, hence 0.
    EXPECT_EQ(test::xmppHeaderToLocalhost() + "<resume h='0' previd='sm1' xmlns='urn:xmpp:sm:3'/>", heard());
    // The server has counted one stanza, the roster request j1. The message m1 was the second, so
    // it alone is resent, followed by a request for acknowledgement.
    say("<resumed h='1' previd='sm1' xmlns='urn:xmpp:sm:3'/>");
    EXPECT_EQ("<message to='juliet@localhost' id='m1'/><r xmlns='urn:xmpp:sm:3'/>", heard());
    EXPECT_EQ(corvane::Session::Connected, testling->session().getConnState());
    EXPECT_EQ(1, logins);
}

// After stop() the server's last acknowledgement is not read: what it would
// have covered is handed back when the transport closes.
TEST_F(ConnectionPeer, WhatStopLeavesUnacknowledgedIsHandedBackWhenTheTransportCloses) {
    make(test::testSettings()).start();
    std::vector<std::string> handedBack;
    testling->session().sigUnacknowledged.connect(
        [&](const std::vector<std::string>& stanzas) { handedBack = stanzas; });
    logIn(Stage::Encrypted);
    say(sasl("success", ""));
    say(boundWithStreamManagement);
    say(test::bound("j0", "user@localhost/work"));
    say(smEnabled);
    testling->session() << "<message to='juliet@localhost' id='m1'/>";
    testling->stop();
    // stop() alone hands nothing back; the list is delivered when the transport closes.
    EXPECT_TRUE(handedBack.empty());
    testling->transportClosed();
    // In the order of sending, and including the roster request that the session sent by itself.
    // The bind request is absent, as it went out before stream management was enabled.
    EXPECT_EQ(Lines({"<iq id='j1' type='get'><query xmlns='jabber:iq:roster'/></iq>",
                     "<message to='juliet@localhost' id='m1'/>"}),
              handedBack);
}

}  // namespace
