/*
 * Plays the server's side of an XMPP stream against a Session and checks how the stream is
 * reported as over: one logged end, with the right kind, condition, text and code. Rows of
 * endCases pair a scripted exchange with the Ending it must bring, and one parameterised test
 * plays a row, takes the log and then tries to end the stream again. The fixture tests after it
 * cover what a row can't express, such as a login error that leaves the stream open or a reconnect
 * from inside a slot. The last two tests use a bare Session, because they destroy it themselves.
 */
#include <corvane/Session.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <corvane/detail/SaslCrypto.h>

#include "support/XmppServer.h"

using corvane::Ending;
using corvane::Session;
using test::features;
using test::mechanismsFeature;
using test::sasl;
using Kind = Ending::Kind;
using Lines = std::vector<std::string>;

namespace {

const char* const stanzaNs = "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'";

// Expected endings and logged ones go through the same rendering, so the tests compare them as
// plain strings.
std::string line(const Ending& ending) { return test::endLine(ending); }

// The id has to be that of the request being refused: j0 for the first one the session sends in
// these scenarios, j1 for the second. An empty text leaves the text element out altogether, which
// is how the rows with an empty expected text are made. The text goes in unescaped, so it must
// hold no markup characters.
std::string iqError(const std::string& id, const std::string& condition, const std::string& text = "") {
    return "<iq type='error' id='" + id + "'><error type='cancel'><" + condition + " " + stanzaNs + "/>" +
           (text.empty() ? "" : "<text " + std::string(stanzaNs) + ">" + text + "</text>") + "</error></iq>";
}

std::string scramChallenge(const std::string& message) {
    return sasl("challenge", corvane::detail::encodeBase64(message));
}

// The server's stream logged in through STARTTLS and SCRAM.
class SessionEnding;
// The forward declaration above lets the function type name the fixture before it is defined. The
// lambdas that call its members must come after the full class definition.
struct EndCase {
    const char* name;
    std::function<void(SessionEnding&)> play;
    Ending expected;
    // Whether sigAuthError reports it first.
    bool authError;
};

class SessionEnding : public test::XmppScenario, public ::testing::WithParamInterface<EndCase> {};

// Searching backwards from position 0 can match only at the start, so this is a prefix test:
// "ended " further inside a logged line doesn't count.
bool isEnd(const std::string& logged) { return logged.rfind("ended ", 0) == 0; }

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of EndCase. Failure messages then show the row's name instead of a dump of its bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

// The row's name becomes the last part of the test's name, so names must be unique and made of
// letters and digits.
std::string nameOf(const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; }

const std::string wrongPassword = sasl("failure", "<not-authorized/><text xml:lang='en'>wrong password</text>");

// An Ending lists kind, condition, text and numeric code. The condition stays empty where the
// server named none, and the code is 0 where none applies: "conflict" gives 409 when it refuses a
// registration, but 0 when it arrives as a stream error.
const std::vector<EndCase> endCases = {
    {"SaslNotAuthorized",
     [](SessionEnding& f) {
         f.openEncrypted();
         f.serve(features(mechanismsFeature({"SCRAM-SHA-1"})));
         f.serve(wrongPassword);
     },
     Ending{Kind::AuthenticationRefused, "not-authorized", "wrong password", 401}, true},
    {"SaslOtherFailure",
     [](SessionEnding& f) {
         f.openEncrypted();
         f.serve(features(mechanismsFeature({"SCRAM-SHA-1"})));
         f.serve(sasl("failure", "<account-disabled/>"));
     },
     Ending{Kind::AuthenticationRefused, "account-disabled", "", 0}, true},
    {"ScramServerError",
     [](SessionEnding& f) {
         f.openEncrypted();
         f.serve(features(mechanismsFeature({"SCRAM-SHA-1"})));
         f.serve(sasl("challenge", test::rfc5802::serverFirst));
         // The refusal arrives inside a success element, so the session has to read the payload
         // before it may count the login as done.
         f.serve(sasl("success", corvane::detail::encodeBase64("e=invalid-proof")));
     },
     Ending{Kind::AuthenticationRefused, "invalid-proof", "the server refused the SCRAM proof: invalid-proof", 0},
     true},
    {"ScramWrongSignature",
     [](SessionEnding& f) {
         f.openEncrypted();
         f.serve(features(mechanismsFeature({"SCRAM-SHA-1"})));
         f.serve(sasl("challenge", test::rfc5802::serverFirst));
         // The signature doesn't belong to this exchange. A success element alone must not log the
         // session in, and as the server named no condition, the expected one is empty.
         f.serve(sasl("success", corvane::detail::encodeBase64("v=AAAAAAAAAAAAAAAAAAAAAAAAAAA=")));
     },
     Ending{Kind::AuthenticationRefused, "",
            "the server's SCRAM signature does not match: it did not prove that it knows the password", 0},
     true},
    {"ScramIterationsBelowTheFloor",
     [](SessionEnding& f) {
         f.openEncrypted();
         f.serve(features(mechanismsFeature({"SCRAM-SHA-1"})));
         // Here the session itself declines to go on, since 1 is less than 4096; the server has
         // refused nothing. That is why the kind is NoSafeLogin and not AuthenticationRefused.
         f.serve(scramChallenge("r=fyko+d2lbbFgONRv9qkxdawLxyz,s=QSXCR+Q6sek8bf92,i=1"));
     },
     Ending{Kind::NoSafeLogin, "", "SCRAM iteration count 1 is below 4096", 0}, true},
    {"SaslNotBase64",
     [](SessionEnding& f) {
         f.openEncrypted();
         f.serve(features(mechanismsFeature({"SCRAM-SHA-1"})));
         f.serve(sasl("challenge", "!!"));
     },
     Ending{Kind::MalformedStream, "", "the server's SASL challenge is not base64: !!", 0}, true},
    {"RegistrationFormRefused",
     [](SessionEnding& f) {
         // Passing true makes this a registration: the session asks for the form with j0 and sends
         // it filled in with j1. This row refuses the first request, the next row the second.
         f.openEncrypted(true);
         f.serve(features(mechanismsFeature({"SCRAM-SHA-1"})));
         f.serve(iqError("j0", "not-allowed"));
     },
     Ending{Kind::RegistrationRefused, "not-allowed", "", 405}, true},
    {"RegistrationConflict",
     [](SessionEnding& f) {
         f.openEncrypted(true);
         f.serve(features(mechanismsFeature({"SCRAM-SHA-1"})));
         f.serve("<iq type='result' id='j0'><query xmlns='jabber:iq:register'><username/><password/></query></iq>");
         f.serve(iqError("j1", "conflict", "taken"));
     },
     Ending{Kind::RegistrationRefused, "conflict", "taken", 409}, true},
    {"BindRefused",
     [](SessionEnding& f) {
         f.authenticate();
         f.serve(features(test::bindFeature));
         f.serve(iqError("j0", "not-allowed", "no resources left"));
     },
     Ending{Kind::BindRefused, "not-allowed", "no resources left", 405}, true},
    {"SessionRefused",
     [](SessionEnding& f) {
         f.authenticate();
         // With both features offered, binding goes out as j0 and the session request as j1.
         // Binding has to succeed first for the second refusal to be reached, and that refusal is
         // still reported as BindRefused.
         f.serve(features(std::string(test::bindFeature) + test::sessionFeature(false)));
         f.serve(test::bound("j0", "user@host/work"));
         f.serve(iqError("j1", "internal-server-error"));
     },
     Ending{Kind::BindRefused, "internal-server-error", "", 500}, true},
    {"NoBindingOffered",
     [](SessionEnding& f) {
         f.authenticate();
         f.serve(features(""));
     },
     Ending{Kind::BindRefused, "", "the server offers no resource binding after SASL", 0}, true},
    {"NoStartTls",
     [](SessionEnding& f) {
         f.openXmpp();
         f.serve(features(mechanismsFeature({"SCRAM-SHA-1"})));
     },
     Ending{Kind::NoSafeLogin, "", "the server offers no TLS", 0}, true},
    {"NoVersion",
     [](SessionEnding& f) {
         f.testling.connect("host", Session::Sasl, "user", "work", "pencil", false, true);
         // No features follow, so the header by itself has to bring the same ending as NoStartTls.
         f.serve(test::serverHeader);
     },
     Ending{Kind::NoSafeLogin, "", "the server offers no TLS", 0}, true},
    {"NoMechanism",
     [](SessionEnding& f) {
         f.openEncrypted();
         f.serve(features(mechanismsFeature({"DIGEST-MD5"})));
     },
     Ending{Kind::NoSafeLogin, "",
            "no SASL mechanism to log in with: the server offers DIGEST-MD5; the session uses SCRAM-SHA-256, "
            "SCRAM-SHA-1 and, over TLS only, PLAIN",
            0},
     true},
    {"StartTlsRefused",
     [](SessionEnding& f) {
         f.openXmpp();
         f.serve(features(test::startTlsFeature(true)));
         f.serve("<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
     },
     Ending{Kind::Tls, "", "the server refused to start TLS", 0}, true},
    {"TlsFailed",
     [](SessionEnding& f) {
         f.openXmpp();
         f.serve(features(test::startTlsFeature(true)));
         f.serve(test::tlsProceed);
         // The application reports the TLS failure, after the server has agreed to go ahead, and
         // its words become the ending's text unchanged.
         f.testling.tlsFailed("certificate has expired");
     },
     Ending{Kind::Tls, "", "certificate has expired", 0}, true},
    {"StreamError",
     [](SessionEnding& f) {
         f.openXmpp();
         f.serve(
             "<stream:error><host-unknown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
             "<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>no such host</text></stream:error>");
     },
     Ending{Kind::StreamError, "host-unknown", "no such host", 0}, true},
    {"MalformedStream",
     [](SessionEnding& f) {
         f.openXmpp();
         f.serve("<a></b>");
     },
     Ending{Kind::MalformedStream, "", "mismatched tag", 0}, true},
    {"LimitCrossed",
     [](SessionEnding& f) {
         f.openXmpp();
         // The limit is lowered on a stream that is already open and must apply to what is parsed
         // from then on.
         f.testling.setMaxDepth(2);
         f.serve("<a><b><c/></b></a>");
     },
     Ending{Kind::LimitCrossed, "", "element deeper than the maximum depth of 2 levels", 0}, true},
    {"StreamErrorInALegacyLogin",
     [](SessionEnding& f) {
         f.open(Session::Password);
         f.serve("<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>");
     },
     Ending{Kind::StreamError, "conflict", "", 0}, false},
    {"ClosedByServerDuringTheLogin",
     [](SessionEnding& f) {
         f.openEncrypted();
         f.serve("</stream:stream>");
     },
     Ending{Kind::ClosedByServer, "", "", 0}, true},
    {"TlsFailedWhenLoggedIn",
     [](SessionEnding& f) {
         f.authenticate();
         f.serve(features(test::bindFeature));
         f.serve(test::bound("j0", "user@host/work"));
         // The resource is bound, so the login is over and no auth-error is expected, unlike in
         // TlsFailed, where the same call comes before the login.
         f.testling.tlsFailed("decryption failed");
     },
     Ending{Kind::Tls, "", "decryption failed", 0}, false},
    {"ClosedByServer",
     [](SessionEnding& f) {
         f.open(Session::Password);
         f.serve("</stream:stream>");
     },
     Ending{Kind::ClosedByServer, "", "", 0}, false},
    {"ClosedByApplication",
     [](SessionEnding& f) {
         f.openXmpp();
         // The login is unfinished here too, but an end the application asked for is not reported
         // as an authentication error.
         f.testling.disconnect();
     },
     Ending{Kind::ClosedByApplication, "", "", 0}, false},
};

TEST_P(SessionEnding, EndsOnceWithItsKindAfterTheOlderSignals) {
    const EndCase& c = GetParam();
    c.play(*this);
    // Taking the log now keeps the scripted end apart from whatever the two further attempts below
    // produce.
    const Lines logged = take();
    // What the server or the application do after the end reports nothing more.
    serve("</stream:stream>");
    testling.disconnect();
    const Lines after = take();
    EXPECT_EQ(after.end(), std::find_if(after.begin(), after.end(), isEnd)) << ::testing::PrintToString(after);
    EXPECT_EQ(1, std::count_if(logged.begin(), logged.end(), isEnd));
    const auto ended = std::find(logged.begin(), logged.end(), line(c.expected));
    // This has to stop the test on failure, because the checks below step on from the iterator.
    ASSERT_NE(logged.end(), ended) << ::testing::PrintToString(logged);
    // Nothing follows the end but the stanza that brought it, on its way to
    // the application's signals.
    EXPECT_TRUE(std::all_of(
        std::next(ended), logged.end(), [](const std::string& l) { return l.rfind("other ", 0) == 0; }))
        << ::testing::PrintToString(logged);
    const auto authError =
        std::find_if(logged.begin(), logged.end(), [](const std::string& l) { return l.rfind("auth-error ", 0) == 0; });
    EXPECT_EQ(c.authError, authError != logged.end()) << ::testing::PrintToString(logged);
    // Both iterators point into the same vector, so comparing them compares positions in the log.
    EXPECT_TRUE(!c.authError || authError < ended);
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
    // The first ending must survive the later attempts: the disconnect() above must not turn it
    // into ClosedByApplication.
    EXPECT_EQ(line(c.expected), line(testling.getEnding()));
}

INSTANTIATE_TEST_SUITE_P(Causes, SessionEnding, ::testing::ValuesIn(endCases), nameOf);

class SessionEndingSlots : public test::XmppScenario {};

TEST_F(SessionEndingSlots, NothingEndsWhileTheStreamLives) {
    EXPECT_EQ(Kind::None, testling.getEnding().kind);
    openXmpp();
    EXPECT_EQ(Kind::None, testling.getEnding().kind);
    // Closing a session that has no stream ends nothing.
    testling.disconnect();
    // The first disconnect() does end the open stream. Its lines are dropped here, so the empty
    // log expected below speaks for the second call alone.
    take();
    testling.disconnect();
    EXPECT_EQ(Lines(), take());
}

// A refused legacy login leaves the stream open, so getEnding() stays at None. The later
// disconnect() still sends the closing tag and is reported as ClosedByApplication, not as a
// refusal.
TEST_F(SessionEndingSlots, ALegacyLoginErrorIsNoEnd) {
    open(Session::Password);
    serve(iqError("j1", "not-authorized"));
    EXPECT_EQ(Lines({"auth-error 401 not-authorized"}), take());
    EXPECT_EQ(Kind::None, testling.getEnding().kind);
    testling.disconnect();
    EXPECT_EQ(Lines({"out </stream:stream>", line(Ending{Kind::ClosedByApplication, "", "", 0})}), take());
}

TEST_F(SessionEndingSlots, AStreamErrorThenTheClosingTagEndOnceAfterSigDisconnected) {
    open(Session::Password);
    // Error and closing tag arrive in one push. The tag must not replace the StreamError ending
    // with ClosedByServer.
    serve("<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error></stream:stream>");
    const Lines logged = take();
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ("disconnected", logged[logged.size() - 2]);
    EXPECT_EQ(line(Ending{Kind::StreamError, "conflict", "", 0}), logged.back());
}

// The slot calls connect() while the old stream is still reporting its failure: auth-error has
// fired, the end has not. The old end must be delivered before anything of the new stream, and the
// new stream must then start with no ending of its own.
TEST_F(SessionEndingSlots, ReconnectingFromSigAuthErrorHearsOfTheOldEndFirst) {
    testling.sigAuthError.connect(
        [this](int, const char*) { testling.connect("host", Session::Sasl, "user", "work", "pencil", false, true); });
    openXmpp();
    serve(features(mechanismsFeature({"SCRAM-SHA-1"})));
    const Lines logged = take();
    const std::string end = line(Ending{Kind::NoSafeLogin, "", "the server offers no TLS", 0});
    ASSERT_EQ(1, std::count(logged.begin(), logged.end(), end));
    // The old stream's end comes before the new stream's header.
    const auto ended = std::find(logged.begin(), logged.end(), end);
    // The features stanza that brought the end is still being handed out when the slot reconnects,
    // so it is logged after the new header.
    EXPECT_EQ(
        test::concat(test::out(test::xmppClientHeader), {test::other(features(mechanismsFeature({"SCRAM-SHA-1"})))}),
        Lines(std::next(ended), logged.end()));
    EXPECT_EQ(Kind::None, testling.getEnding().kind);
    EXPECT_EQ(Session::Connecting, testling.getConnState());
}

TEST(SessionEndingDestruction, ASessionDestroyedInSigDisconnectedFiresNothingMore) {
    auto testling = std::make_unique<Session>();
    int ended = 0;
    testling->sigEnded.connect([&](const Ending&) { ++ended; });
    // The session is destroyed inside its own signal, while push() is still running. From here on
    // push() must not touch the object, and sigEnded, which would come next, must stay silent.
    testling->sigDisconnected.connect([&] { testling.reset(); });
    testling->connect("host", Session::Password, "joe", "work", "secret", false, false);
    const std::string bytes = std::string(test::serverHeader) + "</stream:stream>";
    testling->push(bytes.data(), static_cast<long>(bytes.size()));
    EXPECT_EQ(nullptr, testling);
    EXPECT_EQ(0, ended);
}

TEST(SessionEndingDestruction, ASessionDestroyedWhileConnectedFiresNothing) {
    // The counter is declared outside the block because the slot refers to it and the destructor
    // runs at the block's end.
    int ended = 0;
    {
        Session testling;
        testling.sigEnded.connect([&](const Ending&) { ++ended; });
        testling.connect("host", Session::Password, "joe", "work", "secret", false, false);
    }
    EXPECT_EQ(0, ended);
}

}  // namespace
