/*
 * Checks the legacy jabber:iq:auth login and the jabber:iq:register registration by playing the
 * server and comparing the exact texts sent and signals fired. A login runs from connect through
 * the server's root to a get, a set with the credential, the server's result, the connected signal
 * and the roster fetch. Requests take their ids from one counter, so j0, j1 and j2 mark the steps,
 * and a retry on the same stream goes on counting. Two parameterized suites cover which credential
 * an offer leads to and whose answers are accepted. The remaining tests cover errors, retries,
 * disconnects and escaping.
 */
#include <corvane/Session.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/SessionFixture.h"

using corvane::Session;
using test::concat;
using test::out;
using test::serverHeader;
using Lines = std::vector<std::string>;

namespace {

// Has j0, the first id of a new session, so it fits the first login on a stream. Retries carry
// later ids and spell out their requests in full.
const char* const authGet =
    "<iq id='j0' type='get'><query xmlns='jabber:iq:auth'><username>joe</username></query></iq>";

// The login set with id j1 carrying the credential element.
std::string authSet(const std::string& credential) {
    // The credential is inserted as it stands, so callers pass a complete element and not bare
    // text.
    return "<iq id='j1' type='set'><query xmlns='jabber:iq:auth'><username>joe</username><resource>work</resource>" +
           credential + "</query></iq>";
}

// Depends on both the stream id s1 and the password secret. A test that changes either needs
// another value.
const char* const digestOfS1 = "<digest>3d1121b21f6287dc58010ebe9a95fa84ee2483d4</digest>";
// Belongs to the token tok with sequence 2. The same token with sequence 1 gives a different hash,
// as the table of offers below shows.
const char* const hashOfTokTwice = "<hash>11656ad30b3f7269b5c1133c8a50645f23b345ce</hash>";
// The id follows the get and the set of a first login; after a registration the same fetch goes
// out as j4.
const char* const rosterFetch = "<iq id='j2' type='get'><query xmlns='jabber:iq:roster'/></iq>";

class SessionLogin : public test::SessionFixture {};

// The answer to the get is not served at all, which shows that Password does not depend on it. The
// login counts as done at the result for j1, and the roster is asked for after the connected
// signal.
TEST_F(SessionLogin, PasswordIsSentWithoutWaitingAndTheRosterFetchedAfterwards) {
    testling.connect("host", Session::Password, "joe", "work", "secret", false, true);
    take();
    serve(serverHeader);
    EXPECT_EQ(out({authGet, authSet("<password>secret</password>")}), take());
    EXPECT_EQ(Session::Authenticating, testling.getConnState());
    serve("<iq type='result' id='j1'/>");
    EXPECT_EQ(Lines({"connected s1", "out " + std::string(rosterFetch)}), take());
    EXPECT_EQ(Session::Connected, testling.getConnState());
}

TEST_F(SessionLogin, GetAndSetGoOutBackToBackForPasswordAndDigest) {
    struct Case {
        Session::AuthType method;
        std::string credential;
    };
    // A Session of its own for each method makes both start at j0, so the same expected texts fit.
    // The slot records the bare text, which is why no "out " prefix appears here.
    for (const Case& c : {Case{Session::Password, "<password>secret</password>"}, Case{Session::Digest, digestOfS1}}) {
        SCOPED_TRACE(c.credential);
        Session session;
        Lines sent;
        // The transcript includes the texts of the client's header, since this slot is attached
        // before the connect.
        session.sigTransmitXML.connect([&](const char* text) { sent.push_back(text); });
        session.connect("host", c.method, "joe", "work", "secret", false, true);
        session >> serverHeader;
        Lines expected = test::clientHeader;
        expected.push_back(authGet);
        expected.push_back(authSet(c.credential));
        EXPECT_EQ(expected, sent);
        session.disconnect();
    }
}

TEST_F(SessionLogin, DigestOfAStreamWithoutIDIsThePasswordsAlone) {
    // With the automatic login off, the digest can be read without a request going out.
    testling.connect("host", Session::Password, "joe", "work", "secret", false, false);
    // The root has no id attribute, so nothing is put before the password in the hashed text.
    serve("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
    EXPECT_EQ("e5e9fa1ba31ecd1ae84f75caaa474f3a663f05f4", testling.getDigest());
}

// The hash needs the server's token and sequence, so unlike Password and Digest this method stops
// after the get until the answer to j0 is there.
TEST_F(SessionLogin, ZeroKnowledgeWaitsForTheTokenAndSequence) {
    testling.connect("host", Session::ZeroKnowledge, "joe", "work", "secret", false, true);
    take();
    serve(serverHeader);
    EXPECT_EQ(out({authGet}), take());
    const std::string answer =
        "<iq id='j0' type='result'><query xmlns='jabber:iq:auth'><username/>"
        "<sequence>2</sequence><token>tok</token><resource/></query></iq>";
    serve(answer);
    // Like every iq with a query, the answer then reaches sigIQ.
    EXPECT_EQ(Lines({"out " + authSet(hashOfTokTwice), "iq " + answer}), take());
    serve("<iq type='result' id='j1'/>");
    EXPECT_EQ(Lines({"connected s1", "out " + std::string(rosterFetch)}), take());
}

// The credential each method sends for a server's stream and offer, or the
// refusal (sigAuthError with -1 and the reason, nothing sent): the password in
// plain text only when the caller chose Password, a digest or hash only on a
// stream with an id, the hash chain only from a sequence of 1 on.
struct SecretCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    Session::AuthType method;
    // The attributes of the server's stream root besides the namespaces.
    const char* stream;
    // The answer to the login get; null for a method that does not wait.
    const char* offer;
    // The credential element sent, or the reason of the refusal.
    const char* credential;
    // Null when a credential is expected. Each case sets exactly one of credential and refusal,
    // and the test picks its checks by that.
    const char* refusal;
};

class SessionLoginSecret : public test::SessionFixture, public ::testing::WithParamInterface<SecretCase> {};

// Logs in once per case: root with the given attributes, the offer if the method waits for one,
// then a look at the line after the get. That line is either the set with the expected credential
// or the refusal.
TEST_P(SessionLoginSecret, SendsOnlyWhatIsSafe) {
    const SecretCase& c = GetParam();
    testling.connect("host", c.method, "joe", "work", "secret", false, true);
    take();
    serve("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' " +
          std::string(c.stream) + ">");
    // A null offer means that the outcome has to follow from the root alone; a method that waited
    // after all would leave just the get and fail the size check below.
    if (c.offer) serve(c.offer);
    Lines logged = take();
    // At least the get and its outcome. There can be more, since an answer with a query is also
    // passed on to sigIQ.
    ASSERT_LE(2u, logged.size());
    EXPECT_EQ("out " + std::string(authGet), logged[0]);
    if (c.credential) {
        EXPECT_EQ("out " + authSet(c.credential), logged[1]);
        EXPECT_EQ(Session::Authenticating, testling.getConnState());
        return;
    }
    EXPECT_EQ("auth-error -1 " + std::string(c.refusal), logged[1]);
    // A refusal has to leave the wire quiet: after the get at index 0 no further line may be an
    // outgoing text.
    for (std::size_t i = 1; i < logged.size(); ++i) EXPECT_NE(0u, logged[i].rfind("out ", 0)) << logged[i];
    // The stream is kept and the session is back before the login, which is what makes another
    // attempt possible.
    EXPECT_EQ(Session::Connecting, testling.getConnState());
}

// Automatic gives this reason whatever ruled the methods out: an offer of the password alone, an
// error, a missing stream id or a sequence below 1. It skips what it cannot use, and this is what
// remains when nothing is left.
const char* const noSafeMethod = "no safe login method offered: the password is not sent in plain text";
// An empty id counts as a missing one. The reason is given to callers who chose Digest or
// ZeroKnowledge themselves.
const char* const noStreamID = "the server's stream has no id: no digest or hash is sent";
// Also covers an answer with no sequence in it, such as a result without a query.
const char* const noSequence = "zero-knowledge sequence below 1: no hash is sent";

// The Automatic cases fix the order of choice: zero-knowledge with a sequence of 1 or more, then
// the digest, and no fallback to the password. A digest offered with tok and sequence 2 leads to
// the hash, but with sequence 0 to the digest. Only the first query in the answer counts, even if
// another child comes before it. The remaining cases name the method, so an unusable offer ends in
// a refusal and not in a switch to another method.
INSTANTIATE_TEST_SUITE_P(
    Offers, SessionLoginSecret,
    ::testing::Values(
        SecretCase{"AutomaticPasswordAndDigest", Session::Automatic, "id='s1'",
                   "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><password/><digest/></query></iq>",
                   digestOfS1, nullptr},
        SecretCase{"AutomaticDigestAndZeroKnowledge", Session::Automatic, "id='s1'",
                   "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><digest/><token>tok</token>"
                   "<sequence>2</sequence></query></iq>",
                   hashOfTokTwice, nullptr},
        SecretCase{"AutomaticZeroKnowledgeAtSequenceOne", Session::Automatic, "id='s1'",
                   "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><token>tok</token><sequence>1</sequence>"
                   "</query></iq>",
                   "<hash>a56018c22f41aff4eb22cd0e385ebc637639c93a</hash>", nullptr},
        SecretCase{"AutomaticDigestBeforeSequenceZero", Session::Automatic, "id='s1'",
                   "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><digest/><token>tok</token>"
                   "<sequence>0</sequence></query></iq>",
                   digestOfS1, nullptr},
        SecretCase{"AutomaticOfferIsTheFirstQuery", Session::Automatic, "id='s1'",
                   "<iq type='result' id='j0'><x/><query xmlns='jabber:iq:auth'><digest/></query>"
                   "<query><token/><sequence/></query></iq>",
                   digestOfS1, nullptr},
        SecretCase{"AutomaticPasswordOnly", Session::Automatic, "id='s1'",
                   "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><password/></query></iq>", nullptr,
                   noSafeMethod},
        SecretCase{"AutomaticEmptyAnswer", Session::Automatic, "id='s1'", "<iq type='result' id='j0'/>", nullptr,
                   noSafeMethod},
        SecretCase{"AutomaticEmptyQuery", Session::Automatic, "id='s1'",
                   "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'/></iq>", nullptr, noSafeMethod},
        SecretCase{"AutomaticErrorAnswer", Session::Automatic, "id='s1'",
                   "<iq type='error' id='j0'><error code='501'/></iq>", nullptr, noSafeMethod},
        SecretCase{"AutomaticTokenWithoutSequence", Session::Automatic, "id='s1'",
                   "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><token>tok</token></query></iq>", nullptr,
                   noSafeMethod},
        SecretCase{"AutomaticSequenceZero", Session::Automatic, "id='s1'",
                   "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><token>tok</token><sequence>0</sequence>"
                   "</query></iq>",
                   nullptr, noSafeMethod},
        SecretCase{"AutomaticNegativeSequence", Session::Automatic, "id='s1'",
                   "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><token>tok</token><sequence>-1</sequence>"
                   "</query></iq>",
                   nullptr, noSafeMethod},
        SecretCase{"AutomaticDigestWithoutStreamID", Session::Automatic, "from='host'",
                   "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><digest/><password/></query></iq>", nullptr,
                   noSafeMethod},
        SecretCase{"AutomaticZeroKnowledgeWithEmptyStreamID", Session::Automatic, "id=''",
                   "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><token>tok</token><sequence>2</sequence>"
                   "</query></iq>",
                   nullptr, noSafeMethod},
        SecretCase{"DigestWithoutStreamID", Session::Digest, "from='host'", nullptr, nullptr, noStreamID},
        SecretCase{"DigestWithEmptyStreamID", Session::Digest, "id=''", nullptr, nullptr, noStreamID},
        SecretCase{"ZeroKnowledgeWithoutStreamID", Session::ZeroKnowledge, "from='host'",
                   "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><token>tok</token><sequence>2</sequence>"
                   "</query></iq>",
                   nullptr, noStreamID},
        SecretCase{"ZeroKnowledgeSequenceZero", Session::ZeroKnowledge, "id='s1'",
                   "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><token>tok</token><sequence>0</sequence>"
                   "</query></iq>",
                   nullptr, noSequence},
        SecretCase{"ZeroKnowledgeNegativeSequence", Session::ZeroKnowledge, "id='s1'",
                   "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><token>tok</token><sequence>-1</sequence>"
                   "</query></iq>",
                   nullptr, noSequence},
        SecretCase{"ZeroKnowledgeWithoutOffer", Session::ZeroKnowledge, "id='s1'", "<iq type='result' id='j0'/>",
                   nullptr, noSequence},
        SecretCase{"PasswordChosenByTheCaller", Session::Password, "from='host'", nullptr,
                   "<password>secret</password>", nullptr}),
    [](const ::testing::TestParamInfo<SecretCase>& test) { return std::string(test.param.name); });

// The refused attempt used up j0 for its get and sent no set, so the retry continues with j1 and
// j2. No new header is needed, as the stream is still open.
TEST_F(SessionLogin, RefusedAutomaticLoginCanBeRetriedWithThePassword) {
    open(Session::Automatic);
    serve("<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><password/></query></iq>");
    take();
    testling.connect("host", Session::Password, "joe", "work", "secret", false, true);
    EXPECT_EQ(out({"<iq id='j1' type='get'><query xmlns='jabber:iq:auth'><username>joe</username></query></iq>",
                   "<iq id='j2' type='set'><query xmlns='jabber:iq:auth'><username>joe</username>"
                   "<resource>work</resource><password>secret</password></query></iq>"}),
              take());
}

// Answers to the login's requests come from the server for the account; a
// contact that guesses the id can neither choose the method, nor log the
// session in, nor refuse the login, nor the registration.
struct ForgedLoginAnswer {
    // Used as the test's name, with the same limits as in the table above.
    const char* name;
    Session::AuthType method;
    bool createAccount;
    const char* forged;
    // The server's own answer, and the first line it leads to.
    const char* genuine;
    // Compared as the start of the line, so a case can stop before the part that does not matter,
    // such as the digest's value.
    const char* progress;
};

class SessionLoginForgery : public test::SessionFixture, public ::testing::WithParamInterface<ForgedLoginAnswer> {};

// Sends the forged answer first and the genuine one second, both for the same pending id. The
// forged one must not use up the request, or the genuine one would come to nothing.
TEST_P(SessionLoginForgery, OnlyTheServersAnswerCounts) {
    const ForgedLoginAnswer& c = GetParam();
    open(c.method, c.createAccount);
    const Session::ConnectionState waiting = testling.getConnState();
    serve(c.forged);
    // The forged stanza may still be handed to the application as an ordinary iq, or leave no
    // line. A line of another kind would mean that the login had reacted to it.
    for (const std::string& line : take()) EXPECT_EQ(0u, line.rfind("iq ", 0)) << line;
    // Guards against a silent change, for instance from Authenticating back to Connecting, which
    // would leave no line in the transcript.
    EXPECT_EQ(waiting, testling.getConnState());
    serve(c.genuine);
    Lines logged = take();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(0u, logged.front().rfind(c.progress, 0)) << logged.front();
}

// Genuine answers come without a from, from the account's bare address, from its own full address
// or, for the registration, from the host. JOE@HOST/work passes for joe@host/work, so case does
// not count in that part, while joe@host/other is another resource and is turned down. A get or
// set with the right id is no answer either, even without a from.
INSTANTIATE_TEST_SUITE_P(
    Forgeries, SessionLoginForgery,
    ::testing::Values(
        ForgedLoginAnswer{"OfferFromAContact", Session::Automatic, false,
                          "<iq from='eve@host/x' id='j0' type='result'><query xmlns='jabber:iq:auth'><password/>"
                          "</query></iq>",
                          "<iq id='j0' type='result'><query xmlns='jabber:iq:auth'><digest/></query></iq>",
                          "out <iq id='j1' type='set'><query xmlns='jabber:iq:auth'><username>joe</username>"
                          "<resource>work</resource><digest>"},
        ForgedLoginAnswer{"OfferFromAnotherServer", Session::Automatic, false,
                          "<iq from='evil' id='j0' type='result'><query xmlns='jabber:iq:auth'><password/></query>"
                          "</iq>",
                          "<iq from='joe@host' id='j0' type='result'><query xmlns='jabber:iq:auth'><digest/></query>"
                          "</iq>",
                          "out <iq id='j1' type='set'>"},
        ForgedLoginAnswer{"OfferAsAGet", Session::Automatic, false,
                          "<iq id='j0' type='get'><query xmlns='jabber:iq:auth'><password/></query></iq>",
                          "<iq id='j0' type='result'><query xmlns='jabber:iq:auth'><digest/></query></iq>",
                          "out <iq id='j1' type='set'>"},
        ForgedLoginAnswer{"ResultFromAContact", Session::Password, false,
                          "<iq from='eve@host/x' id='j1' type='result'/>", "<iq id='j1' type='result'/>",
                          "connected s1"},
        ForgedLoginAnswer{"ResultFromAnotherResource", Session::Password, false,
                          "<iq from='joe@host/other' id='j1' type='result'/>",
                          "<iq from='JOE@HOST/work' id='j1' type='result'/>", "connected s1"},
        ForgedLoginAnswer{"RefusalFromAContact", Session::Password, false,
                          "<iq from='eve@host' id='j1' type='error'><error code='401'>Unauthorized</error></iq>",
                          "<iq from='joe@host' id='j1' type='result'/>", "connected s1"},
        ForgedLoginAnswer{"ResultAsASet", Session::Password, false, "<iq id='j1' type='set'/>",
                          "<iq id='j1' type='result'/>", "connected s1"},
        ForgedLoginAnswer{"RegistrationResultFromAContact", Session::Password, true,
                          "<iq from='eve@host' id='j1' type='result'/>", "<iq from='host' id='j1' type='result'/>",
                          "out <iq id='j2' type='get'><query xmlns='jabber:iq:auth'>"},
        ForgedLoginAnswer{"RegistrationRefusalFromAContact", Session::Password, true,
                          "<iq from='eve@host' id='j1' type='error'><error code='409'>Conflict</error></iq>",
                          "<iq id='j1' type='error'><error code='409'>Conflict</error></iq>",
                          "auth-error 409 Conflict"}),
    [](const ::testing::TestParamInfo<ForgedLoginAnswer>& test) { return std::string(test.param.name); });

// The sequence sets the length of the hash chain, so a server could keep the client busy with two
// billion rounds. The session refuses it with -1 and puts the whole answer into the error text;
// the answer still reaches sigIQ afterwards.
TEST_F(SessionLogin, HugeZeroKnowledgeSequenceIsRefused) {
    testling.connect("host", Session::Automatic, "joe", "work", "secret", false, true);
    serve(serverHeader);
    take();
    const std::string answer =
        "<iq id='j0' type='result'><query xmlns='jabber:iq:auth'><token>tok</token>"
        "<sequence>2000000000</sequence></query></iq>";
    serve(answer);
    EXPECT_EQ(Lines({"auth-error -1 " + answer, "iq " + answer}), take());
    EXPECT_EQ(Session::Connecting, testling.getConnState());
}

// An error with a code sends the session back to Connecting on the same stream. The retry may use
// another method; its digest is still the one for s1, while the ids move on to j2 and j3.
TEST_F(SessionLogin, RefusedLoginReportsCodeAndTextAndCanBeRetried) {
    open(Session::Password);
    serve("<iq type='error' id='j1'><error code='401'>Unauthorized</error></iq>");
    EXPECT_EQ(Lines({"auth-error 401 Unauthorized"}), take());
    EXPECT_EQ(Session::Connecting, testling.getConnState());

    testling.connect("host", Session::Digest, "joe", "work", "secret", false, true);
    EXPECT_EQ(out({"<iq id='j2' type='get'><query xmlns='jabber:iq:auth'><username>joe</username></query></iq>",
                   "<iq id='j3' type='set'><query xmlns='jabber:iq:auth'><username>joe</username>"
                   "<resource>work</resource>" +
                       std::string(digestOfS1) + "</query></iq>"}),
              take());
}

TEST_F(SessionLogin, ErrorWithoutCodeOrTextGivesZeroAndEmptyText) {
    open(Session::Password);
    serve("<iq type='error' id='j1'><error/></iq>");
    // The line ends in a blank because the empty error text follows it. An error element without a
    // code gives 0, in contrast to the -1 for an answer with no error element.
    EXPECT_EQ(Lines({"auth-error 0 "}), take());
}

// A filled jabber:iq:auth query describes the login fields and confirms nothing, so a result that
// carries one is reported as a failure even though its type says result.
TEST_F(SessionLogin, ResultRepeatingTheOfferIsNotALogin) {
    open(Session::Digest);
    const std::string answer =
        "<iq id='j1' type='result'><query xmlns='jabber:iq:auth'><username/><password/><resource/></query></iq>";
    serve(answer);
    EXPECT_EQ(Lines({"auth-error -1 " + answer, "iq " + answer}), take());
    EXPECT_EQ(Session::Connecting, testling.getConnState());
}

// The counterpart to the test before: the query has to be of jabber:iq:auth and have children to
// count as an offer. With either condition missing, the result is accepted as a login.
TEST_F(SessionLogin, ResultWithAnEmptyOrForeignQueryIsALogin) {
    for (const char* answer : {"<iq type='result' id='j1'><query xmlns='jabber:iq:auth'/></iq>",
                               "<iq type='result' id='j1'><query xmlns='other'><x/></query></iq>"}) {
        SCOPED_TRACE(answer);
        Session session;
        bool connected = false;
        session.sigConnected.connect([&](const orlix::Element&) { connected = true; });
        session.connect("host", Session::Password, "joe", "work", "secret", false, true);
        // The root has to be parsed first, since it makes the session send the set that the answer
        // refers to.
        session >> serverHeader >> answer;
        EXPECT_TRUE(connected);
        EXPECT_EQ(Session::Connected, session.getConnState());
        session.disconnect();
    }
}

// Without an error child there is no verdict to report, so the state stays at Authenticating,
// unlike after a refusal. The stanza is served with type before id and comes back with id first,
// because the text is written anew from the parsed element.
TEST_F(SessionLogin, ErrorAnswerWithoutErrorChildKeepsWaiting) {
    open(Session::Password);
    serve("<iq type='error' id='j1'/>");
    EXPECT_EQ(Lines({"auth-error -1 <iq id='j1' type='error'/>"}), take());
    EXPECT_EQ(Session::Authenticating, testling.getConnState());
}

// Registers first and then runs a complete login. The five requests are j0 and j1 for the
// registration, j2 and j3 for the login and j4 for the roster.
TEST_F(SessionLogin, RegistrationThenLogin) {
    testling.connect("host", Session::Automatic, "joe", "work", "secret", true, true);
    EXPECT_EQ(Session::Registering, testling.getConnState());
    take();
    serve(serverHeader);
    // The set for the registration goes out without waiting, so this offer decides nothing and is
    // just passed on to sigIQ. The digest in it must not start a login yet.
    serve("<iq id='j0' type='result'><query xmlns='jabber:iq:auth'><digest/></query></iq>");
    EXPECT_EQ(concat(out({authGet,
                          "<iq id='j1' type='set'><query xmlns='jabber:iq:register'><username>joe</username>"
                          "<resource>work</resource><password>secret</password></query></iq>"}),
                     {"iq <iq id='j0' type='result'><query xmlns='jabber:iq:auth'><digest/></query></iq>"}),
              take());
    // Waiting for the answer to the registration shows as the same state as waiting for a login,
    // so the state alone does not tell the two apart.
    EXPECT_EQ(Session::Authenticating, testling.getConnState());
    serve("<iq type='result' id='j1'/>");
    // The registration's success is not a login: no connected signal appears, and the session asks
    // for the methods anew.
    EXPECT_EQ(out({"<iq id='j2' type='get'><query xmlns='jabber:iq:auth'><username>joe</username></query></iq>"}),
              take());
    EXPECT_EQ(Session::Connecting, testling.getConnState());
    serve("<iq id='j2' type='result'><query xmlns='jabber:iq:auth'><digest/></query></iq>");
    // This offer does count. Automatic picks the digest here, although the registration before had
    // to send the password itself.
    EXPECT_EQ(Lines({"out <iq id='j3' type='set'><query xmlns='jabber:iq:auth'><username>joe</username>"
                     "<resource>work</resource>" +
                         std::string(digestOfS1) + "</query></iq>",
                     "iq <iq id='j2' type='result'><query xmlns='jabber:iq:auth'><digest/></query></iq>"}),
              take());
    serve("<iq type='result' id='j3'/>");
    EXPECT_EQ(Lines({"connected s1", "out <iq id='j4' type='get'><query xmlns='jabber:iq:roster'/></iq>"}), take());
}

// Had the session gone on regardless, a get with j2 would follow the error. The state returns to
// Connecting, so the application can try again.
TEST_F(SessionLogin, RefusedRegistrationAttemptsNoLogin) {
    open(Session::Password, true);
    serve("<iq type='error' id='j1'><error code='409'>Conflict</error></iq>");
    EXPECT_EQ(Lines({"auth-error 409 Conflict"}), take());
    EXPECT_EQ(Session::Connecting, testling.getConnState());
}

TEST_F(SessionLogin, WithoutAutoLoginTheApplicationStartsTheLogin) {
    open(Session::Password, false, false);
    EXPECT_EQ(Session::Connecting, testling.getConnState());
    // The stream is already up, so this connect sends no header and goes straight to the two login
    // requests, which still get j0 and j1.
    testling.connect("host", Session::Password, "joe", "work", "secret", false, true);
    EXPECT_EQ(out({authGet, authSet("<password>secret</password>")}), take());
}

TEST_F(SessionLogin, ConnectWithCreateAccountOnAStartedStreamRegisters) {
    open(Session::Password, false, false);
    // The account flag of the second connect counts, not that of the first, which asked for no
    // account.
    testling.connect("host", Session::Password, "joe", "work", "secret", true, true);
    EXPECT_EQ(out({authGet,
                   "<iq id='j1' type='set'><query xmlns='jabber:iq:register'><username>joe</username>"
                   "<resource>work</resource><password>secret</password></query></iq>"}),
              take());
}

// A pending request ends with disconnect(). The answer to j0 still passes through to sigIQ as an
// ordinary stanza, but no set with the digest may follow the closing tag.
TEST_F(SessionLogin, AnswerAfterDisconnectIsIgnored) {
    open(Session::Automatic);
    testling.disconnect();
    take();
    serve("<iq id='j0' type='result'><query xmlns='jabber:iq:auth'><digest/></query></iq>");
    EXPECT_EQ(Lines({"iq <iq id='j0' type='result'><query xmlns='jabber:iq:auth'><digest/></query></iq>"}), take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

TEST_F(SessionLogin, NoRosterFetchWhenASlotDisconnectsOnLogin) {
    open(Session::Password);
    // Runs inside the connected signal, before the session gets to its roster fetch. The session
    // has to look at its state again after the slots return, or the fetch would follow the closing
    // tag.
    testling.sigConnected.connect([this](const orlix::Element&) { testling.disconnect(); });
    serve("<iq type='result' id='j1'/>");
    EXPECT_EQ(Lines({"connected s1", "out </stream:stream>"}), take());
}

TEST_F(SessionLogin, SecondLoginAnswerAfterSuccessChangesNothing) {
    open(Session::Password);
    // A second connect while the first set is unanswered. With j0 and j1 taken by the first login,
    // j3 is the id that a set from this one would carry.
    testling.connect("host", Session::Password, "joe", "work", "secret", true, true);
    take();
    serve("<iq type='result' id='j1'/>");
    take();
    // One late result and one late error for requests from before the login. The first must not
    // start another login, and the second must not undo the one that succeeded.
    serve("<iq type='result' id='j3'/><iq type='error' id='j1'><error code='1'/></iq>");
    EXPECT_EQ(Lines(), take());
    EXPECT_EQ(Session::Connected, testling.getConnState());
}

// Each credential holds a character that would break or alter the XML. The apostrophe is escaped
// too, although plain element text would allow it, so p'w goes out as p&apos;w.
TEST_F(SessionLogin, CredentialsAreEscapedInTheRequest) {
    testling.connect("host", Session::Password, "j<o", "w&k", "p'w", false, true);
    take();
    serve(serverHeader);
    EXPECT_EQ(out({"<iq id='j0' type='get'><query xmlns='jabber:iq:auth'><username>j&lt;o</username></query></iq>",
                   "<iq id='j1' type='set'><query xmlns='jabber:iq:auth'><username>j&lt;o</username>"
                   "<resource>w&amp;k</resource><password>p&apos;w</password></query></iq>"}),
              take());
}

}  // namespace
