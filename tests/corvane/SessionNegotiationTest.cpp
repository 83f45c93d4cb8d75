/*
 * Drives a client session through the stages of an XMPP login against a scripted server and checks
 * the log of what it sends and signals. A table of phases brings the fixture to a chosen stage;
 * parameterised tests cross it with stray stanzas, TLS failures and stream ends, while the
 * remaining tests replay longer exchanges or single refusals. Bytes enter through serve(), and
 * take() hands over the log and empties it, so a setup step calls it when its own output is not to
 * be judged. The scripted answers carry fixed ids such as j0 and j1 and therefore depend on the
 * order in which the session issues its requests.
 */
#include <corvane/Session.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "support/XmppServer.h"

// What the XMPP 1.0 login takes from the server before it has bound a
// resource, what it does with the bytes between <proceed/> and
// tlsStarted(), and how every failure on the way is reported.

using corvane::Ending;
using corvane::Session;
using test::features;
using test::mechanismsFeature;
using test::other;
using test::sasl;
using Lines = std::vector<std::string>;

namespace {

// The session's own closing tag as the log shows it; the refusal tests expect it ahead of the
// auth-error line.
const char* const closing = "out </stream:stream>";
const std::string scramOffer = features(mechanismsFeature({"SCRAM-SHA-1"}));
const std::string bindOffer = features(std::string(test::bindFeature) + test::sessionFeature(false));

// Builds the log line expected for the end of a session. The text comes before the condition here,
// the reverse of their order in Ending, because most callers have a text and no condition.
std::string ended(Ending::Kind kind, const std::string& text = "", const std::string& condition = "") {
    return test::endLine(Ending{kind, condition, text, 0});
}

using Negotiation = test::XmppScenario;

// A point of the login; the log is emptied.
struct Phase {
    // Becomes part of the generated test name, so it must be unique within its table and hold
    // characters that GoogleTest accepts there.
    const char* name;
    // Must leave the log empty, since the tests compare what take() returns afterwards.
    // openXmpp(), openEncrypted() and authenticate() already do so; a phase that serves more bytes
    // after them ends with its own take().
    std::function<void(Negotiation&)> reach;
};

// The order matters: tlsPhases below copies entries by index. A row inserted before the last one
// would shift those indices without a compile error.
const std::vector<Phase> phases = {
    {"ClearStream", [](Negotiation& f) { f.openXmpp(); }},
    {"StartTlsRequested",
     [](Negotiation& f) {
         // The offer makes the session send its STARTTLS request; the server's <proceed/> is still
         // to come.
         f.openXmpp();
         f.serve(features(test::startTlsFeature(true)));
         f.take();
     }},
    {"ClearStreamAllowed",
     [](Negotiation& f) {
         f.testling.setAllowPlaintext(true);
         f.openXmpp();
         f.serve(scramOffer);
         f.take();
     }},
    {"EncryptedStream", [](Negotiation& f) { f.openEncrypted(); }},
    {"Registration",
     [](Negotiation& f) {
         // With registration asked for, the offer of a mechanism is not followed by <auth> but by
         // the registration query with id j0, which stays unanswered in this phase.
         f.openEncrypted(true);
         f.serve(scramOffer);
         f.take();
     }},
    {"Sasl",
     [](Negotiation& f) {
         // The same offer without registration makes the session send <auth
         // mechanism='SCRAM-SHA-1'>, so this phase waits for the server's challenge.
         f.openEncrypted();
         f.serve(scramOffer);
         f.take();
     }},
    {"AfterSasl", [](Negotiation& f) { f.authenticate(); }},
    {"Binding",
     [](Negotiation& f) {
         f.authenticate();
         f.serve(bindOffer);
         f.take();
     }},
    {"StartingSession",
     [](Negotiation& f) {
         f.authenticate();
         f.serve(bindOffer);
         // The address is accepted, but bindOffer also announces the session feature, so the login
         // is not over yet. With bindFeature alone the same answer completes it, as BoundAddress
         // shows.
         f.serve(test::bound("j0", "user@host/work"));
         f.take();
     }},
};

// Raw bytes with a name for the test; StreamEndDuringLogin uses it for a stream error and a
// closing tag too.
struct Stanza {
    const char* name;
    std::string bytes;
};

// Several rows come close to something a login waits for. ForgedLoginAnswer has the id j0 of the
// pending registration or bind request but a foreign sender, ResultOfAnotherRequest has an id not
// yet issued, and two rows pair a SASL or TLS namespace with an element that does not belong
// there.
const std::vector<Stanza> stanzas = {
    {"Message", "<message from='eve@evil.org/x' type='chat'><body>hi</body></message>"},
    {"Presence", "<presence from='eve@evil.org/x'/>"},
    {"OwnPresence", "<presence/>"},
    {"RosterPush",
     "<iq type='set' id='push1'><query xmlns='jabber:iq:roster'><item jid='eve@evil.org' "
     "subscription='both'/></query></iq>"},
    {"VersionRequest", "<iq type='get' id='v1' from='eve@evil.org/x'><query xmlns='jabber:iq:version'/></iq>"},
    {"DiscoRequest", "<iq type='get' id='d1'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>"},
    {"Ping", "<iq type='get' id='p1'><ping xmlns='urn:xmpp:ping'/></iq>"},
    {"ResultOfAnotherRequest",
     "<iq type='result' id='j7'><query xmlns='jabber:iq:roster'><item jid='eve@evil.org'/></query></iq>"},
    {"ForgedLoginAnswer", "<iq type='result' id='j0' from='eve@evil.org'/>"},
    {"UnknownElement", "<foo xmlns='urn:example'/>"},
    {"MessageInTheSaslNamespace",
     "<message xmlns='urn:ietf:params:xml:ns:xmpp-sasl' from='eve@evil.org/x'><body>x</body></message>"},
    {"SuccessInTheTlsNamespace", "<success xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"},
    {"AcknowledgementRequest", "<r xmlns='urn:xmpp:sm:3'/>"},
};

// Runs each stanza in each phase: 9 phases times 13 stanzas give 117 tests.
class NegotiationDrops : public Negotiation, public ::testing::WithParamInterface<std::tuple<Phase, Stanza>> {};

TEST_P(NegotiationDrops, AnyOtherStanzaUnseen) {
    std::get<0>(GetParam()).reach(*this);
    int seen = 0;
    // Registered after the phase is reached, so the login's own elements are not counted. The
    // pattern matches any top-level element and the final true selects received ones, hence a
    // single dispatched stanza would raise the counter.
    testling.registerXPath(
        "/*", [&](const orlix::Element&) { ++seen; }, true);
    serve(std::get<1>(GetParam()).bytes);
    // An empty log means neither an answer nor a signal. The checks after it cover what the log
    // would not show: path queries, presences and the roster.
    EXPECT_EQ(Lines(), take());
    EXPECT_EQ(0, seen);
    EXPECT_FALSE(testling.presenceDB().contains("eve@evil.org"));
    EXPECT_EQ(0, testling.roster().size());
    // Dropping a stanza must not end the login either.
    EXPECT_NE(Session::Disconnected, testling.getConnState());
}

INSTANTIATE_TEST_SUITE_P(PhasesAndKinds, NegotiationDrops,
                         ::testing::Combine(::testing::ValuesIn(phases), ::testing::ValuesIn(stanzas)),
                         [](const ::testing::TestParamInfo<std::tuple<Phase, Stanza>>& param) {
                             // Joins both names, for example Sasl_Ping.
                             return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
                         });

TEST_F(Negotiation, NothingReceivedBeforeTlsOutlivesTheLogin) {
    openXmpp();
    // The presence and the roster push arrive in the same bytes as the STARTTLS offer, so they
    // precede it in the parser and cannot be mistaken for data that came after the switch to TLS.
    serve(
        "<presence from='eve@evil.org/x'/>"
        "<iq type='set' id='push1'><query xmlns='jabber:iq:roster'><item jid='eve@evil.org' "
        "subscription='both'/></query></iq>" +
        features(test::startTlsFeature(true)));
    serve(test::tlsProceed);
    testling.tlsStarted();
    // After tlsStarted() the server opens a fresh stream, s2, and after the SASL success another
    // one, s3. Each needs its own header before further elements.
    serve(test::xmppServerHeader("s2") + scramOffer + sasl("challenge", test::rfc5802::serverFirst));
    serve(sasl("success", test::rfc5802::serverFinal));
    serve(test::xmppServerHeader("s3") + features(test::bindFeature));
    serve(test::bound("j0", "user@host/work"));
    take();
    EXPECT_EQ(Session::Connected, testling.getConnState());
    serve(
        "<iq type='result' id='j1'><query xmlns='jabber:iq:roster'><item jid='bob@host' "
        "subscription='both'/></query></iq>");
    // Just bob from the answer to j1. Had the item pushed before TLS been kept, the size would be
    // 2.
    EXPECT_EQ(1, testling.roster().size());
    EXPECT_FALSE(testling.presenceDB().contains("eve@evil.org"));
    // Once bound, the stream carries stanzas as before.
    serve("<presence from='bob@host/r'/>");
    EXPECT_TRUE(testling.presenceDB().contains("bob@host"));
}

TEST_F(Negotiation, StreamResumptionAnswersPassOnlyAfterSasl) {
    const std::string resumed = "<resumed xmlns='urn:xmpp:sm:3' h='3' previd='s'/>";
    openEncrypted();
    serve(resumed);
    EXPECT_EQ(Lines(), take());
    // Ends the first login so that the same session can start over and reach the point after SASL.
    testling.disconnect();
    authenticate();
    serve(resumed);
    // Now the element reaches the application, logged as one the session itself has no handler
    // for.
    EXPECT_EQ(Lines({other(resumed)}), take());
}

TEST_F(Negotiation, TheLoginsOwnAnswersStillReachTheApplicationsSignals) {
    openEncrypted(true);
    serve(scramOffer);
    take();
    const std::string form =
        "<iq type='result' id='j0'><query xmlns='jabber:iq:register'><username/><password/></query></iq>";
    serve(form);
    const Lines logged = take();
    ASSERT_EQ(2u, logged.size());
    // Comparing the position with 0 tests for a prefix: the answer must begin like this, while the
    // filled-in fields after it are left open.
    EXPECT_EQ(0u, logged[0].find("out <iq id='j1' type='set'><query xmlns='jabber:iq:register'>"));
    // other() puts a prefix of six characters before the element; substr(6) cuts it off so that
    // the same text can stand behind "iq ". The order of the two lines also shows that the session
    // sends its next request before the signal is logged.
    EXPECT_EQ("iq " + other(form).substr(6), logged[1]);
}

// Between <proceed/> and tlsStarted() the bytes are TLS records.
struct EarlyBytes {
    const char* name;
    std::string bytes;
};

class BeforeTlsStarted : public Negotiation, public ::testing::WithParamInterface<EarlyBytes> {};

// The later half of the test is the stronger proof: after the early bytes the login must go on as
// if they had never come, so no open element, closed stream or parse error may linger in the
// parser.
TEST_P(BeforeTlsStarted, PushedBytesAreNotParsed) {
    openXmpp();
    serve(features(test::startTlsFeature(true)));
    serve(test::tlsProceed);
    int received = 0;
    // Connected after <proceed/> was served, so the counter sees the early bytes alone.
    testling.sigReceiveXML.connect([&](const char*) { ++received; });
    take();
    serve(GetParam().bytes);
    EXPECT_EQ(Lines(), take());
    EXPECT_EQ(0, received);
    EXPECT_EQ(Session::Connecting, testling.getConnState());
    testling.tlsStarted();
    // tlsStarted() itself sends the new client header; the session does not wait for the server.
    EXPECT_EQ(test::out(test::xmppClientHeader), take());
    serve(test::xmppServerHeader("s2") + scramOffer);
    // The header s2 was accepted as the start of a stream, which would fail if the parser still
    // held the early header "evil".
    EXPECT_EQ(0u, take()[0].find("out <auth mechanism='SCRAM-SHA-1'"));
}

// The cases range from a complete stream to broken XML. The record is built with an explicit
// length of 7 because it contains zero bytes, at which a plain C string would end.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BeforeTlsStarted,
    ::testing::Values(EarlyBytes{"StreamWithStanzas",
                                 test::xmppServerHeader("evil") +
                                     "<message from='eve@evil.org/x'><body>x</body></message>"
                                     "<iq type='get' id='v1'><query xmlns='jabber:iq:version'/></iq>"},
                      EarlyBytes{"StrayElement", "<a/>"},
                      EarlyBytes{"StreamEnd", test::xmppServerHeader("evil") + "</stream:stream>"},
                      EarlyBytes{"TlsRecord", std::string("\x16\x03\x01\x02\x00\x01\x00", 7)},
                      EarlyBytes{"Malformed", "<a></b>"}),
    [](const ::testing::TestParamInfo<EarlyBytes>& param) { return std::string(param.param.name); });

TEST_F(Negotiation, BytesPushedFromSigStartTlsAreNotParsedEither) {
    // Re-enters the session from a slot, while the push that delivered <proceed/> is still being
    // processed. The session must have stopped parsing before it fires the signal, not after.
    testling.sigStartTls.connect([this] { serve(test::xmppServerHeader("evil") + "<a/>"); });
    openXmpp();
    // Offer and <proceed/> come in one push, so the request is sent and its answer handled within
    // the same call.
    serve(features(test::startTlsFeature(true)) + test::tlsProceed);
    EXPECT_EQ(Lines({"out " + std::string(test::startTlsRequest), other(features(test::startTlsFeature(true))),
                     "start-tls", other(test::tlsProceed)}),
              take());
    EXPECT_EQ(Session::Connecting, testling.getConnState());
}

// A TLS failure at every point of the login: reported once, nothing sent,
// nothing parsed afterwards.
class TlsFailure : public Negotiation, public ::testing::WithParamInterface<Phase> {};

TEST_P(TlsFailure, FiresTheAuthErrorOnceAndSendsNothing) {
    GetParam().reach(*this);
    testling.tlsFailed("bad record mac");
    // The auth error comes first and the end of the session last, both with the same text.
    EXPECT_EQ(Lines({"auth-error -1 TLS failed: bad record mac", ended(Ending::Kind::Tls, "bad record mac")}), take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
    // Everything a caller or server might still do is tried on the dead session: a SASL success, a
    // closing tag, a second failure, a write and a disconnect, which returns false. None of them
    // may add a line.
    serve(sasl("success", test::rfc5802::serverFinal) + "</stream:stream>");
    testling.tlsFailed("again");
    testling << "<presence/>";
    EXPECT_FALSE(testling.disconnect());
    EXPECT_EQ(Lines(), take());
}

// The points at which TLS is active or about to start. Phases 0 to 2 are left out, because their
// streams are still in the clear. Entries 3 to 5 are EncryptedStream, Registration and Sasl, and 6
// to 8 are AfterSasl, Binding and StartingSession. They are copied during static initialisation,
// so this table must stay below phases.
const std::vector<Phase> tlsPhases = {
    {"WaitingForTls",
     [](Negotiation& f) {
         f.openXmpp();
         f.serve(features(test::startTlsFeature(true)) + test::tlsProceed);
         f.take();
     }},
    phases[3],
    phases[4],
    phases[5],
    {"ScramChallengeAnswered",
     [](Negotiation& f) {
         f.openEncrypted();
         f.serve(scramOffer + sasl("challenge", test::rfc5802::serverFirst));
         f.take();
     }},
    phases[6],
    phases[7],
    phases[8],
    {"DirectTlsBeforeTheServersStream",
     [](Negotiation& f) {
         // Set before connect(): the transport counts as encrypted from the start, and the failure
         // hits before any server header has been served.
         f.testling.setEncryptedTransport(true);
         f.testling.connect("host", Session::Sasl, "user", "work", "pencil", false, true);
         f.take();
     }},
};

INSTANTIATE_TEST_SUITE_P(Points, TlsFailure, ::testing::ValuesIn(tlsPhases),
                         [](const ::testing::TestParamInfo<Phase>& param) { return std::string(param.param.name); });

// The counterpart of TlsFailure: in the clear the call is ignored and the login stays alive, both
// while waiting for an offer and, in the second round, after a plaintext login has begun.
TEST_F(Negotiation, TlsFailingWithoutTlsChangesNothing) {
    for (bool allowPlaintext : {false, true}) {
        testling.setAllowPlaintext(allowPlaintext);
        openXmpp();
        if (allowPlaintext) serve(scramOffer);
        take();
        testling.tlsFailed("no TLS here");
        EXPECT_EQ(Lines(), take());
        EXPECT_NE(Session::Disconnected, testling.getConnState());
        // Closes the stream so that the next round can open one with the other setting.
        testling.disconnect();
    }
}

// The server's stream error or closing tag at every point of the login.
class StreamEndDuringLogin : public Negotiation, public ::testing::WithParamInterface<std::tuple<Phase, Stanza>> {};

TEST_P(StreamEndDuringLogin, FiresTheAuthErrorOnceBeforeSigDisconnected) {
    std::get<0>(GetParam()).reach(*this);
    serve(std::get<1>(GetParam()).bytes);
    Lines logged = take();
    // Other lines may precede these three, so the expected ones are indexed from the end; the
    // assertion keeps that index from wrapping below zero.
    ASSERT_GE(logged.size(), 3u);
    const bool error = std::get<1>(GetParam()).bytes != "</stream:stream>";
    // For an error, the message joins the condition and the text as "policy-violation: go away",
    // while the Ending checked further down keeps them in separate fields.
    EXPECT_EQ(error ? "auth-error -1 the server ended the stream with an error during the login: "
                      "policy-violation: go away"
                    : "auth-error -1 the server closed the stream during the login",
              logged[logged.size() - 3]);
    EXPECT_EQ("disconnected", logged[logged.size() - 2]);
    EXPECT_EQ(
        error ? ended(Ending::Kind::StreamError, "go away", "policy-violation") : ended(Ending::Kind::ClosedByServer),
        logged.back());
    // What follows (after a closing tag, a parser error) fails no login again.
    serve("</stream:stream>");
    for (const std::string& line : take()) EXPECT_EQ(std::string::npos, line.find("auth-error")) << line;
}

INSTANTIATE_TEST_SUITE_P(
    PhasesAndEnds, StreamEndDuringLogin,
    ::testing::Combine(::testing::ValuesIn(phases),
                       ::testing::Values(Stanza{"StreamError",
                                                "<stream:error><policy-violation "
                                                "xmlns='urn:ietf:params:xml:ns:xmpp-streams'/><text "
                                                "xmlns='urn:ietf:params:xml:ns:xmpp-streams'>go "
                                                "away</text></stream:error>"},
                                         Stanza{"ClosingTag", "</stream:stream>"})),
    [](const ::testing::TestParamInfo<std::tuple<Phase, Stanza>>& param) {
        return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
    });

// The bound address must be one of the account.
struct BoundCase {
    const char* name;
    std::string jid;
    // Whether the session accepts the address and completes the login.
    bool taken;
};

class BoundAddress : public Negotiation, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(BoundAddress, MustCarryTheAccountsBareJid) {
    authenticate();
    serve(features(test::bindFeature));
    take();
    serve(test::bound("j0", GetParam().jid));
    const Lines logged = take();
    ASSERT_FALSE(logged.empty());
    if (GetParam().taken) {
        EXPECT_EQ("connected s3", logged[0]);
        // The address is adopted exactly as the server spelled it: USER@Host/work keeps its
        // capitals although the comparison ignores case.
        EXPECT_EQ(GetParam().jid, testling.getLocalJID());
        return;
    }
    const std::string reason = "the server bound " + GetParam().jid + ", an address of another account than user@host";
    // The stream is closed first, then the failure is reported. No "connected" line appears, and
    // the address stays the one asked for.
    EXPECT_EQ(Lines({closing, "auth-error -1 " + reason, ended(Ending::Kind::BindRefused, reason)}), logged);
    EXPECT_EQ("user@host/work", testling.getLocalJID());
}

// The resource is free, even absent, but user and domain must match apart from letter case.
// user2@host/work guards against a comparison by prefix, and host/work has no user to compare.
INSTANTIATE_TEST_SUITE_P(
    Addresses, BoundAddress,
    ::testing::Values(BoundCase{"Asked", "user@host/work", true}, BoundCase{"OtherResource", "user@host/4f2a", true},
                      BoundCase{"OtherLetterCase", "USER@Host/work", true}, BoundCase{"Bare", "user@host", true},
                      BoundCase{"OtherAccount", "eve@evil.org/x", false},
                      BoundCase{"OtherDomain", "user@evil.org/work", false},
                      BoundCase{"OtherUser", "eve@host/work", false}, BoundCase{"NoUser", "host/work", false},
                      BoundCase{"LongerUser", "user2@host/work", false}),
    [](const ::testing::TestParamInfo<BoundCase>& param) { return std::string(param.param.name); });

// In-band registration sends the password as it is: never without TLS.
TEST_F(Negotiation, RegistrationWithoutTlsIsRefusedEvenWithPlaintextAllowed) {
    const char* const reason = "registration sends the password in plain text: the session registers only over TLS";
    // Neither offer helps: SCRAM protects the password during authentication but not in the
    // registration form, and the second offer has STARTTLS, which this session cannot take.
    for (const std::string& offer :
         {scramOffer, features(test::startTlsFeature(false) + mechanismsFeature({"PLAIN"}))}) {
        SCOPED_TRACE(offer);
        // No slot of sigStartTls: an offered STARTTLS cannot be taken.
        Session plain;
        // This session is not the fixture's, so its three signals are logged here in the same line
        // format.
        Lines lines;
        plain.sigTransmitXML.connect([&](const char* text) { lines.push_back(std::string("out ") + text); });
        plain.sigAuthError.connect(
            [&](int code, const char* text) { lines.push_back("auth-error " + std::to_string(code) + " " + text); });
        plain.sigEnded.connect([&](const Ending& ending) { lines.push_back(ended(ending.kind, ending.text)); });
        plain.setAllowPlaintext(true);
        plain.connect("host", Session::Sasl, "user", "work", "pencil", true, true);
        const std::string bytes = test::xmppServerHeader("s1") + offer;
        plain.push(bytes.data(), static_cast<long>(bytes.size()));
        // The client header is followed directly by the closing tag: no registration query goes
        // out before the refusal.
        EXPECT_EQ(test::concat(test::out(test::xmppClientHeader), {closing, std::string("auth-error -1 ") + reason,
                                                                   ended(Ending::Kind::NoSafeLogin, reason)}),
                  lines);
    }
}

TEST_F(Negotiation, AnEncryptedTransportTakesNeitherStartTlsNorRefusesPlain) {
    testling.setEncryptedTransport(true);
    testling.connect("host", Session::Sasl, "user", "work", "pencil", true, true);
    serve(test::xmppServerHeader("s1"));
    take();
    const std::string offer = features(test::startTlsFeature(false) + mechanismsFeature({"PLAIN"}));
    serve(offer);
    // STARTTLS is on offer, yet registration starts at once, since the transport is already
    // encrypted.
    EXPECT_EQ(Lines({"out <iq id='j0' type='get'><query xmlns='jabber:iq:register'/></iq>", other(offer)}), take());
    // The answer to the query makes the session send the registration itself as j1; the answer to
    // that lets it authenticate.
    serve("<iq type='result' id='j0'/>");
    take();
    serve("<iq type='result' id='j1'/>");
    // PLAIN is taken without setAllowPlaintext(), as the encrypted transport is enough.
    EXPECT_EQ("out <auth mechanism='PLAIN' xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>AHVzZXIAcGVuY2ls</auth>",
              take()[0]);
}

}  // namespace
