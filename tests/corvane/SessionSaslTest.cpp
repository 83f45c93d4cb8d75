/*
 * Plays the server's side of a SASL login as literal XML and checks, line by line, what a Session
 * sends and reports. serve() feeds server text to the session, and take() returns the lines logged
 * since the last call and empties the log, so a step left untaken shows up in the next comparison.
 * Lines starting with "out " are what the session sent; other() builds the line for an element
 * passed on to the application. Successful exchanges come first, then broken and refused ones and
 * stray elements. SCRAM texts can match byte for byte because the client's nonce is fixed.
 */
#include <corvane/Session.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <corvane/detail/SaslCrypto.h>

#include "support/XmppServer.h"
#include "support/CaseName.h"

using corvane::Session;
using test::features;
using test::mechanismsFeature;
using test::other;
using test::sasl;
using Lines = std::vector<std::string>;

namespace {

const char* const saslNs = "xmlns='urn:ietf:params:xml:ns:xmpp-sasl'";

std::string authWith(const std::string& mechanism, const std::string& payload) {
    return "out <auth mechanism='" + mechanism + "' " + saslNs + ">" + payload + "</auth>";
}

// An empty payload is expected as a self-closing element, which is how the session answers when it
// has nothing left to prove, as in TakesTheServerSignatureAsALastChallenge.
std::string response(const std::string& payload) {
    return "out " + (payload.empty() ? "<response " + std::string(saslNs) + "/>"
                                     : "<response " + std::string(saslNs) + ">" + payload + "</response>");
}

const char* const closing = "out </stream:stream>";
const std::string emptySuccess = "<success " + std::string(saslNs) + "/>";

// A SCRAM-SHA-1 server-first message answering the RFC 5802 client nonce.
std::string challenge(const std::string& serverFirst) {
    // sasl() takes its payload already in base64, as the test::rfc5802 constants are; encoding
    // here lets the cases below spell out the SCRAM attributes.
    return sasl("challenge", corvane::detail::encodeBase64(serverFirst));
}

class SessionSasl : public test::XmppFixture {};
class SessionSaslTranscript : public test::XmppTranscript {};

TEST_P(SessionSaslTranscript, Rfc5802ExchangeAfterStartTlsThenBindingAndRoster) {
    testling.connect("host", Session::Sasl, "user", "work", "pencil", false, true);
    EXPECT_EQ(test::out(test::xmppClientHeader), take());
    serve(test::xmppServerHeader("s1"));
    // A server header alone draws no reply: the session waits for the features before it decides
    // on TLS or login.
    EXPECT_EQ(Lines(), take());

    const std::string tlsOffer = features(test::startTlsFeature(true));
    serve(tlsOffer);
    // The session's answer is logged before the "other" line of the element that caused it, since
    // it acts on an element before passing it on. The expectations below rely on this order.
    EXPECT_EQ(Lines({"out " + std::string(test::startTlsRequest), other(tlsOffer)}), take());
    serve(test::tlsProceed);
    // The session just asks for TLS here. The application does the handshake and calls
    // tlsStarted(), and not before then does the session open the stream anew.
    EXPECT_EQ(Lines({"start-tls", other(test::tlsProceed)}), take());
    testling.tlsStarted();
    EXPECT_EQ(test::out(test::xmppClientHeader), take());
    serve(test::xmppServerHeader("s2"));

    const std::string saslOffer = features(mechanismsFeature({"PLAIN", "SCRAM-SHA-1"}));
    serve(saslOffer);
    EXPECT_EQ(Lines({authWith("SCRAM-SHA-1", test::rfc5802::clientFirst), other(saslOffer)}), take());
    EXPECT_EQ(Session::Authenticating, testling.getConnState());
    serve(sasl("challenge", test::rfc5802::serverFirst));
    EXPECT_EQ(Lines({response(test::rfc5802::clientFinal), other(sasl("challenge", test::rfc5802::serverFirst))}),
              take());
    serve(sasl("success", test::rfc5802::serverFinal));
    // Success restarts the stream once more, so a third client header goes out; the server's
    // answer to it carries the id s3 that "connected" reports later.
    EXPECT_EQ(test::concat(test::out(test::xmppClientHeader), {other(sasl("success", test::rfc5802::serverFinal))}),
              take());
    serve(test::xmppServerHeader("s3"));

    // The session feature is offered too, but no request for it is expected: the bind result leads
    // straight to "connected" and the roster request. The ids j0 and j1 show that the SASL steps
    // use up no iq ids.
    const std::string bindOffer = features(std::string(test::bindFeature) + test::sessionFeature(true));
    serve(bindOffer);
    EXPECT_EQ(Lines({"out <iq id='j0' type='set'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
                     "<resource>work</resource></bind></iq>",
                     other(bindOffer)}),
              take());
    serve(
        "<iq type='result' id='j0'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>user@host/work</jid>"
        "</bind></iq>");
    EXPECT_EQ(Lines({"connected s3", "out <iq id='j1' type='get'><query xmlns='jabber:iq:roster'/></iq>"}), take());
    EXPECT_EQ(Session::Connected, testling.getConnState());
    EXPECT_EQ("user@host/work", testling.getLocalJID());
}

// The same expected log has to come out for the three piece sizes, so nothing may depend on where
// the server's text is cut.
INSTANTIATE_TEST_SUITE_P(Pieces, SessionSaslTranscript,
                         ::testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{7}), test::PieceSizeName());

// The SCRAM-SHA-256 exchange of RFC 7677 section 3 in base64.
std::string rfc7677Nonce() { return "rOprNGfwEbeRWgbNEkqO"; }
const char* const rfc7677ClientFirst = "biwsbj11c2VyLHI9ck9wck5HZndFYmVSV2diTkVrcU8=";
const char* const rfc7677ServerFirst =
    "cj1yT3ByTkdmd0ViZVJXZ2JORWtxTyVodllEcFdVYTJSYVRDQWZ1eEZJbGopaE5sRiRrMCxzPVcyMlphSjBTTlk3c29Fc1VFamI2Z1E9PSxp"
    "PTQwOTY=";
const char* const rfc7677ClientFinal =
    "Yz1iaXdzLHI9ck9wck5HZndFYmVSV2diTkVrcU8laHZZRHBXVWEyUmFUQ0FmdXhGSWxqKWhObEYkazAscD1kSHpiWmFwV0lrNGpVaE4rVXRl"
    "OXl0YWc5empmTUhnc3FtbWl6N0FuZFZRPQ==";
const char* const rfc7677ServerFinal = "dj02cnJpVFJCaTIzV3BSUi93dHVwK21NaFVaVW4vZEI1bkxUSlJzamw5NUc0PQ==";

TEST_F(SessionSasl, Rfc7677ExchangeByteForByte) {
    // The nonce goes into the client-first message and from there into the proof. It has to be
    // replaced before the mechanisms are served, or neither text would match the RFC's.
    corvane::detail::replaceNonceSource(&rfc7677Nonce);
    openEncrypted();
    serve(features(mechanismsFeature({"SCRAM-SHA-1", "SCRAM-SHA-256"})));
    EXPECT_EQ(authWith("SCRAM-SHA-256", rfc7677ClientFirst), take()[0]);
    serve(sasl("challenge", rfc7677ServerFirst));
    EXPECT_EQ(response(rfc7677ClientFinal), take()[0]);
    serve(sasl("success", rfc7677ServerFinal));
    EXPECT_EQ(test::concat(test::out(test::xmppClientHeader), {other(sasl("success", rfc7677ServerFinal))}), take());
}

TEST_F(SessionSasl, ChoosesTheMechanismByOfferWhateverItsOrder) {
    struct Case {
        std::vector<std::string> offered;
        std::string chosen;
    };
    // SHA-256 beats SHA-1 and SHA-1 beats PLAIN, wherever they stand in the list. The last two
    // cases show that names are compared whole: SCRAM-SHA-1-PLUS isn't taken for SCRAM-SHA-1, so
    // next to PLAIN it leaves PLAIN as the choice.
    for (const Case& c : {Case{{"PLAIN", "SCRAM-SHA-1"}, "SCRAM-SHA-1"}, Case{{"SCRAM-SHA-1", "PLAIN"}, "SCRAM-SHA-1"},
                          Case{{"SCRAM-SHA-1", "SCRAM-SHA-256", "PLAIN"}, "SCRAM-SHA-256"},
                          Case{{"SCRAM-SHA-256", "SCRAM-SHA-1"}, "SCRAM-SHA-256"},
                          Case{{"PLAIN", "SCRAM-SHA-1-PLUS", "SCRAM-SHA-1"}, "SCRAM-SHA-1"},
                          Case{{"SCRAM-SHA-1-PLUS", "PLAIN"}, "PLAIN"}}) {
        SCOPED_TRACE(c.chosen);
        openEncrypted();
        serve(features(mechanismsFeature(c.offered)));
        Lines logged = take();
        ASSERT_FALSE(logged.empty());
        // The quote and space after the name make this an exact match; without them SCRAM-SHA-1
        // would also accept SCRAM-SHA-1-PLUS.
        EXPECT_EQ(0u, logged[0].find("out <auth mechanism='" + c.chosen + "' "));
        // The cases share one session, so this login has to be given up before the next round
        // opens a new one.
        testling.disconnect();
    }
}

TEST_F(SessionSasl, PlainOverTlsSendsTheCredentialOnce) {
    openEncrypted();
    serve(features(mechanismsFeature({"PLAIN"})));
    EXPECT_EQ(authWith("PLAIN", "AHVzZXIAcGVuY2ls"), take()[0]);
    // PLAIN has no proof from the server, so a bare success is enough here; after SCRAM the same
    // element is a failure, as SuccessWithoutSignature below shows.
    serve(emptySuccess);
    EXPECT_EQ(test::concat(test::out(test::xmppClientHeader), {other(emptySuccess)}), take());
}

// A server may send its signature in a last challenge instead of in the success element. The
// session checks it, answers with an empty response and then accepts a success without content,
// because the proof has already been given.
TEST_F(SessionSasl, TakesTheServerSignatureAsALastChallenge) {
    openEncrypted();
    serve(features(mechanismsFeature({"SCRAM-SHA-1"})));
    serve(sasl("challenge", test::rfc5802::serverFirst));
    take();
    serve(sasl("challenge", test::rfc5802::serverFinal));
    EXPECT_EQ(Lines({response(""), other(sasl("challenge", test::rfc5802::serverFinal))}), take());
    serve(emptySuccess);
    EXPECT_EQ(test::concat(test::out(test::xmppClientHeader), {other(emptySuccess)}), take());
}

// Every way the exchange can go wrong ends it: the stream is closed, the
// failure reported once, and nothing else is sent.
struct Breakage {
    // Becomes part of the test's name, so it must be unique and free of spaces and punctuation.
    const char* name;
    std::string serverFirst;  // "" for the RFC's
    // Empty when serverFirst itself already breaks the exchange.
    std::string serverFinal;  // the element that ends the exchange
    // What follows "auth-error " in the log: the code, a space and the text.
    std::string failure;
};

class SessionSaslBreakage : public test::XmppFixture, public ::testing::WithParamInterface<Breakage> {};

TEST_P(SessionSaslBreakage, ClosesTheStreamAndReportsIt) {
    openEncrypted();
    serve(features(mechanismsFeature({"SCRAM-SHA-1"})));
    take();
    const Breakage& c = GetParam();
    const std::string first = c.serverFirst.empty() ? sasl("challenge", test::rfc5802::serverFirst) : c.serverFirst;
    serve(first);
    Lines logged = take();
    // With a final element in the case, the challenge before it must still be answered correctly,
    // which shows that the breakage comes from the final element and not earlier.
    if (!c.serverFinal.empty()) {
        ASSERT_EQ(Lines({response(test::rfc5802::clientFinal), other(first)}), logged);
        serve(c.serverFinal);
        logged = take();
    }
    const std::string last = c.serverFinal.empty() ? first : c.serverFinal;
    EXPECT_EQ(Lines({closing, "auth-error " + c.failure, other(last)}), logged);
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
    // Both elements come too late. The success is still passed on but opens no new stream, and the
    // iq, which bears the id a bind request would have had, leaves no line.
    serve(sasl("success", test::rfc5802::serverFinal) + "<iq type='result' id='j0'/>");
    EXPECT_EQ(Lines({other(sasl("success", test::rfc5802::serverFinal))}), take());
}

// rfcSalt and the ",i=" parts bring their own leading comma, so a case leaves out an attribute by
// leaving out its piece: MissingSalt is rfcNonce + ",i=4096".
const std::string rfcNonce = "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j";
const std::string rfcSalt = ",s=QSXCR+Q6sek8bf92";

// The first five cases fail at the final element, the others at the first; EarlySuccess puts a
// success where the challenge belongs. The limits for iterations are 4096 and 100000: 1000 is too
// few, and 4000000000, more than a signed 32-bit number holds, is reported with its full value.
// The salt QSX has three characters, which is no whole group of base64. Base64 errors of an
// element quote the text as received, while errors about a challenge's attributes quote it
// decoded.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionSaslBreakage,
    ::testing::Values(
        Breakage{"WrongServerSignature", "", sasl("success", "dj1BbUY5cHFWOFM3c3VBb1pXamE0ZEpSa0ZzS1E9"),
                 "-1 the server's SCRAM signature does not match: it did not prove that it knows the password"},
        Breakage{"WrongSignatureAsChallenge", "", sasl("challenge", "dj1BbUY5cHFWOFM3c3VBb1pXamE0ZEpSa0ZzS1E9"),
                 "-1 the server's SCRAM signature does not match: it did not prove that it knows the password"},
        Breakage{"SuccessWithoutSignature", "", emptySuccess,
                 "-1 the server reported success without proving that it knows the password"},
        Breakage{"ServerFinalError", "", sasl("success", "ZT1pbnZhbGlkLXByb29m"),
                 "-1 the server refused the SCRAM proof: invalid-proof"},
        Breakage{"SuccessNotBase64", "", sasl("success", "dj1ybUY5c"),
                 "-1 the server's SASL success is not base64: dj1ybUY5c"},
        Breakage{"ChallengeNotBase64", sasl("challenge", "cj1meWtv!!=="), "",
                 "-1 the server's SASL challenge is not base64: cj1meWtv!!=="},
        Breakage{"ForeignNonce", challenge("r=someoneelse" + rfcSalt + ",i=4096"), "",
                 "-1 the server's SCRAM nonce does not start with the client's: r=someoneelse" + rfcSalt + ",i=4096"},
        Breakage{"MissingSalt", challenge(rfcNonce + ",i=4096"), "",
                 "-1 SCRAM challenge without a salt: " + rfcNonce + ",i=4096"},
        Breakage{"SaltNotBase64", challenge(rfcNonce + ",s=QSX,i=4096"), "",
                 "-1 SCRAM salt is empty or not base64: " + rfcNonce + ",s=QSX,i=4096"},
        Breakage{"FewIterations", challenge(rfcNonce + rfcSalt + ",i=1000"), "",
                 "-1 SCRAM iteration count 1000 is below 4096"},
        Breakage{"TooManyIterations", challenge(rfcNonce + rfcSalt + ",i=4000000000"), "",
                 "-1 SCRAM iteration count 4000000000 is above the limit of 100000"},
        Breakage{"MissingIterations", challenge(rfcNonce + rfcSalt), "",
                 "-1 SCRAM challenge without an iteration count: " + rfcNonce + rfcSalt},
        Breakage{"MandatoryExtension", challenge("m=x," + rfcNonce + rfcSalt + ",i=4096"), "",
                 "-1 the server requires a SCRAM extension this client does not know"},
        Breakage{"EarlySuccess", sasl("success", test::rfc5802::serverFinal), "",
                 "-1 the server reported success too early"}),
    [](const ::testing::TestParamInfo<Breakage>& test) { return test.param.name; });

TEST_F(SessionSasl, FailureReportsTheConditionAndTheServersText) {
    struct Case {
        std::string failure;
        std::string reported;
    };
    for (const Case& c : {
             // The number is 401 for not-authorized and 0 for the other conditions here. The text
             // may stand before or after the condition, and a failure with neither is reported as
             // 0 and an empty condition.
             Case{"<not-authorized/>", "401 not-authorized"},
             Case{"<not-authorized/><text xml:lang='en'>Invalid username or password</text>",
                  "401 not-authorized: Invalid username or password"},
             Case{"<text>Your account has been disabled</text><account-disabled/>",
                  "0 account-disabled: Your account has been disabled"},
             Case{"<temporary-auth-failure/>", "0 temporary-auth-failure"},
             Case{"<malformed-request/><text>bad</text>", "0 malformed-request: bad"},
             Case{"", "0 "},
         }) {
        SCOPED_TRACE(c.failure);
        // No disconnect() is needed between the cases: a failure leaves the session Disconnected,
        // ready to connect again.
        openEncrypted();
        serve(features(mechanismsFeature({"SCRAM-SHA-1"})));
        take();
        const std::string failure = "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + c.failure + "</failure>";
        serve(failure);
        EXPECT_EQ(Lines({closing, "auth-error " + c.reported, other(failure)}), take());
        EXPECT_EQ(Session::Disconnected, testling.getConnState());
    }
}

TEST_F(SessionSasl, NoUsableMechanismSendsNoCredential) {
    struct Case {
        std::vector<std::string> offered;
        std::string reported;
    };
    for (const Case& c : {
             // Offered names are quoted in the order received, joined by commas; an empty list
             // reads "none".
             Case{{"DIGEST-MD5", "SCRAM-SHA-1-PLUS"}, "DIGEST-MD5, SCRAM-SHA-1-PLUS"},
             Case{{}, "none"},
         }) {
        SCOPED_TRACE(c.reported);
        openEncrypted();
        const std::string offer = features(mechanismsFeature(c.offered));
        serve(offer);
        EXPECT_EQ(Lines({closing,
                         "auth-error -1 no SASL mechanism to log in with: the server offers " + c.reported +
                             "; the session uses SCRAM-SHA-256, SCRAM-SHA-1 and, over TLS only, PLAIN",
                         other(offer)}),
                  take());
    }
}

TEST_F(SessionSasl, CredentialsOutsidePrintableAsciiAreRefusedBeforeSending) {
    // The umlaut is two UTF-8 bytes outside ASCII. The r after the second escape ends it; a hex
    // digit there would become part of the escape.
    testling.connect("host", Session::Sasl, "j\xc3\xb6rg", "work", "pencil", false, true);
    serve(test::xmppServerHeader("s1"));
    serve(features(test::startTlsFeature(false)));
    serve(test::tlsProceed);
    testling.tlsStarted();
    serve(test::xmppServerHeader("s2"));
    take();
    const std::string offer = features(mechanismsFeature({"PLAIN", "SCRAM-SHA-1"}));
    serve(offer);
    EXPECT_EQ(Lines({closing,
                     "auth-error -1 the user name and password must be printable ASCII for SASL (SASLprep of other "
                     "characters is not supported)",
                     other(offer)}),
              take());
}

TEST_F(SessionSasl, SaslElementsOutsideTheExchangeAreIgnored) {
    openEncrypted();
    // No mechanism has been offered on this stream yet, so no exchange is under way. The elements
    // are passed on like unknown ones and leave the state alone, though success and failure would
    // end an exchange in progress.
    serve(sasl("challenge", test::rfc5802::serverFirst) + emptySuccess + "<failure " + saslNs + "/>");
    EXPECT_EQ(Lines({other(sasl("challenge", test::rfc5802::serverFirst)), other(emptySuccess),
                     other("<failure " + std::string(saslNs) + "/>")}),
              take());
    EXPECT_EQ(Session::Connecting, testling.getConnState());
}

}  // namespace
