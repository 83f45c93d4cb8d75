/*
 * Plays the server through the XMPP 1.0 login from the end of SASL to the connected state:
 * resource binding, the session request where it is needed, and then the roster request. Account
 * registration is covered too; it runs on the encrypted stream before SASL and shares the sequence
 * of request ids with the later steps. A test serves the server's bytes step by step and compares
 * the log and the connection state after each, because a step may go out only once the one before
 * it is answered. The refusal tests check that a failed step closes the stream and reports the
 * reason, and the others check which answers count at all.
 */
#include <corvane/Session.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/XmppServer.h"
#include "support/CaseName.h"

using corvane::Session;
using test::features;
using test::other;
using Lines = std::vector<std::string>;

namespace {

const char* const closing = "out </stream:stream>";
// The id is j0 because the SASL elements before it are not iqs and use up no id.
const char* const bindWork =
    "out <iq id='j0' type='set'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>work</resource></bind></iq>";
// Answers j0 only. Tests in which the bind request has another id build their own answer.
const std::string boundWork = test::bound("j0", "user@host/work");
// Follows the bind request, hence j1.
const char* const sessionRequest =
    "out <iq id='j1' type='set'><session xmlns='urn:ietf:params:xml:ns:xmpp-session'/></iq>";
// Differs from the plain bind feature by its "required" child, to show that binding takes place
// either way.
const std::string requiredBind = "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><required/></bind>";

// The id depends on how many requests the login has made: j1 after binding alone, j2 when a
// session request came in between, j3 after a registration.
std::string rosterRequest(const char* id) {
    return std::string("out <iq id='") + id + "' type='get'><query xmlns='jabber:iq:roster'/></iq>";
}

class SessionBinding : public test::XmppFixture {};

// A server's feature list after SASL, and what the session should make of it.
struct Offer {
    const char* name;
    std::string features;
    // Whether the session request is expected between binding and the connected state.
    bool session;
};

class SessionBindingOffer : public test::XmppFixture, public ::testing::WithParamInterface<Offer> {};

// Runs the login for one feature list. Without a session request the bind answer alone connects,
// and the roster is fetched as j1; with one, the state stays Authenticating until j1 is answered,
// and the roster request becomes j2.
TEST_P(SessionBindingOffer, BindsAndStartsASessionOnlyWhenRequired) {
    authenticate();
    const std::string offer = features(GetParam().features);
    serve(offer);
    // The bind request is sent before the features element is passed on to the application, so it
    // comes first in the log.
    EXPECT_EQ(Lines({bindWork, other(offer)}), take());
    EXPECT_EQ(Session::Authenticating, testling.getConnState());
    serve(boundWork);
    if (GetParam().session) {
        EXPECT_EQ(Lines({sessionRequest}), take());
        EXPECT_EQ(Session::Authenticating, testling.getConnState());
        serve("<iq type='result' id='j1'/>");
        // s3 is the id in the stream header the server sent after SASL, so the signal names the
        // current stream and not an earlier one.
        EXPECT_EQ(Lines({"connected s3", rosterRequest("j2")}), take());
    } else {
        EXPECT_EQ(Lines({"connected s3", rosterRequest("j1")}), take());
    }
    EXPECT_EQ(Session::Connected, testling.getConnState());
}

// Only the last row, with sessionFeature(false), leads to a session request. The feature built
// with sessionFeature(true) is passed over, just like a missing one.
INSTANTIATE_TEST_SUITE_P(Servers, SessionBindingOffer,
                         ::testing::Values(Offer{"Prosody", requiredBind + test::sessionFeature(true), false},
                                           Offer{"ejabberd", test::bindFeature + test::sessionFeature(true), false},
                                           Offer{"BindAlone", test::bindFeature, false},
                                           Offer{"SessionRequired", requiredBind + test::sessionFeature(false), true}),
                         [](const ::testing::TestParamInfo<Offer>& test) { return test.param.name; });

TEST_F(SessionBinding, TheJidIsTheOneTheServerBound) {
    // Has to be set before authenticate(), which starts the login with it.
    resource = "";
    authenticate();
    serve(features(test::bindFeature));
    // An empty resource leaves the bind request without a resource child, so the server picks one.
    // Until it answers, the local JID ends in a bare slash.
    EXPECT_EQ("out <iq id='j0' type='set'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></iq>", take()[0]);
    EXPECT_EQ("user@host/", testling.getLocalJID());
    serve(
        "<iq type='result' id='j0'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>User@host/4db06f06</jid>"
        "</bind></iq>");
    // The server's spelling replaces the user's own in the whole JID, not just in the resource.
    EXPECT_EQ("User@host/4db06f06", testling.getLocalJID());
    EXPECT_EQ(Session::Connected, testling.getConnState());
}

// One way for the server to turn down a login step, and the text the application gets for it.
struct Refusal {
    const char* name;
    std::string features;
    bool bound;          // the answer is to the session request j1, after binding
    std::string answer;  // else to the bind request j0
    // What follows "auth-error": a number, the condition, and after a colon the server's text if
    // it sent one.
    std::string failure;
};

class SessionBindingRefusal : public test::XmppFixture, public ::testing::WithParamInterface<Refusal> {};

// The stream is closed before the failure is reported, so a slot of that signal finds the closing
// tag already sent.
TEST_P(SessionBindingRefusal, EndsTheLogin) {
    authenticate();
    serve(features(GetParam().features));
    if (GetParam().bound) serve(boundWork);
    // Drops the lines of the steps that succeeded, so that only the effect of the refusal is
    // compared.
    take();
    serve(GetParam().answer);
    EXPECT_EQ(Lines({closing, "auth-error " + GetParam().failure}), take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

// The session feature here is the one that calls for a session request, so that a refusal of j1
// can be tested.
const std::string bindAndSession = std::string(test::bindFeature) + test::sessionFeature(false);

// A code attribute is used as it stands, as with 409. Without one, not-allowed is reported as 405,
// while internal-server-error in the last row is reported as 0. A result that names no JID fails
// as well: it gets -1, and the message quotes the stanza.
INSTANTIATE_TEST_SUITE_P(
    Answers, SessionBindingRefusal,
    ::testing::Values(
        Refusal{"BindErrorWithText", test::bindFeature, false,
                "<iq type='error' id='j0'><error type='cancel'><not-allowed "
                "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/><text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>"
                "No more resources</text></error></iq>",
                "405 not-allowed: No more resources"},
        Refusal{"BindErrorWithCode", test::bindFeature, false,
                "<iq type='error' id='j0'><error code='409' type='cancel'><conflict/></error></iq>", "409 conflict"},
        Refusal{"BindResultWithoutJid", test::bindFeature, false, "<iq type='result' id='j0'/>",
                "-1 the server's answer to resource binding names no JID: <iq id='j0' type='result'/>"},
        Refusal{"SessionError", bindAndSession, true,
                "<iq type='error' id='j1'><error type='wait'><internal-server-error/></error></iq>",
                "0 internal-server-error"}),
    [](const ::testing::TestParamInfo<Refusal>& test) { return test.param.name; });

// The session feature alone is not enough. The login ends while the features are being handled, so
// its two lines come before the one that passes them on.
TEST_F(SessionBinding, ServerWithoutBindingEndsTheLogin) {
    authenticate();
    const std::string offer = features(test::sessionFeature(false));
    serve(offer);
    EXPECT_EQ(Lines({closing, "auth-error -1 the server offers no resource binding after SASL", other(offer)}), take());
}

// An answer with an id that was never used is dropped without a trace: the application does not
// see it, and x@y/z does not become the local JID. After disconnect() the right id no longer helps
// either.
TEST_F(SessionBinding, OnlyTheAwaitedAnswerCounts) {
    authenticate();
    serve(features(test::bindFeature));
    take();
    serve("<iq type='result' id='j7'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>x@y/z</jid></bind></iq>");
    EXPECT_EQ(Lines(), take());
    testling.disconnect();
    take();
    serve(boundWork);
    EXPECT_EQ(Lines(), take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
    EXPECT_EQ("user@host/work", testling.getLocalJID());
}

// Only a result or an error from the server answers a step; anything else
// with the step's id leaves the login waiting.
TEST_F(SessionBinding, OnlyTheServersResultOrErrorAnswers) {
    // Covers the wrong type (get, set), another user's error and result, another resource of the
    // same account, and an empty "from", which does not pass for a missing one.
    const char* const notAnswers[] = {
        "<iq type='get' id='j0'/>",
        "<iq type='set' id='j0'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>user@host/work</jid></bind></iq>",
        "<iq type='error' id='j0' from='mallory@host/x'><error type='cancel'><conflict/></error></iq>",
        "<iq type='result' id='j0' from='mallory@host/x'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
        "<jid>user@host/work</jid></bind></iq>",
        "<iq type='result' id='j0' from='user@host/other'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
        "<jid>user@host/other</jid></bind></iq>",
        "<iq type='result' id='j0' from=''><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>user@host/work</jid>"
        "</bind></iq>",
    };
    authenticate();
    serve(features(test::bindFeature));
    take();
    // All cases run against one waiting login, so each must leave it untouched for the next to
    // mean anything. The state check after each one makes sure of that.
    for (const char* forged : notAnswers) {
        SCOPED_TRACE(forged);
        serve(forged);
        EXPECT_EQ(Lines(), take());
        EXPECT_EQ(Session::Authenticating, testling.getConnState());
    }
    // The server's own domain answers for the account too.
    serve(
        "<iq from='host' id='j0' type='result'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
        "<jid>user@host/work</jid></bind></iq>");
    // That j0 can still be answered shows that the ignored stanzas did not use up the request.
    EXPECT_EQ(Lines({"connected s3", rosterRequest("j1")}), take());
}

// Once bound, the account's full JID is the one the server bound: answers to
// requests without "to" may come from it, and no longer from the resource
// asked for.
TEST_F(SessionBinding, LaterAnswersMayComeFromTheBoundJid) {
    authenticate();
    serve(features(test::bindFeature));
    // The login asked for the resource "work" and the server bound another one, so the JID asked
    // for and the JID bound differ for the rest of the test.
    serve(test::bound("j0", "user@host/4db06f06"));
    take();
    // The empty last argument leaves the request without "to". Binding took j0 and the roster
    // request j1, so this one is j2.
    testling.queryNamespace(
        "jabber:x:test", [this](const orlix::Element& answer) { log.push_back("answer " + answer.getAttrib("from")); },
        "");
    EXPECT_EQ(Lines({"out <iq id='j2' type='get'><query xmlns='jabber:x:test'/></iq>"}), take());
    // Both stanzas carry the awaited id. The first comes from the resource once asked for, is
    // ignored and leaves the request open; the second matches the bound JID although its user part
    // begins with a capital.
    serve("<iq type='result' id='j2' from='user@host/work'/><iq type='result' id='j2' from='User@host/4db06f06'/>");
    EXPECT_EQ(Lines({"answer User@host/4db06f06"}), take());
}

// The round of the login, not the id alone, tells whose answer it is: the
// bind answer of a connection given up does not log in the next one.
TEST_F(SessionBinding, AnEarlierConnectionsAnswerIsLeftAlone) {
    authenticate();
    serve(features(test::bindFeature));
    // The first bind request, j0, is still unanswered when the connection is given up.
    testling.disconnect();
    authenticate();
    serve(features(test::bindFeature));
    // Ids run on across connections, so the second bind request is j1. The lines of the first
    // connection are missing here because authenticate() leaves the log empty.
    EXPECT_EQ(
        Lines({"out <iq id='j1' type='set'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>work</resource>"
               "</bind></iq>",
               other(features(test::bindFeature))}),
        take());
    // Still answers j0, the request of the connection given up.
    serve(boundWork);
    EXPECT_EQ(Lines(), take());
    EXPECT_EQ(Session::Authenticating, testling.getConnState());
    serve(test::bound("j1", "user@host/work"));
    EXPECT_EQ(Lines({"connected s3", rosterRequest("j2")}), take());
}

// The first request of a registering login, sent before SASL has started.
const char* const registrationForm = "out <iq id='j0' type='get'><query xmlns='jabber:iq:register'/></iq>";
// Fills in the two fields the form asks for, with the user name and password of the login. The
// instructions in the form are not sent back.
const char* const registration =
    "out <iq id='j1' type='set'><query xmlns='jabber:iq:register'><username>user</username>"
    "<password>pencil</password></query></iq>";
const char* const formAnswer =
    "<iq id='j0' type='result'><query xmlns='jabber:iq:register'><instructions>Choose</instructions><username/>"
    "<password/></query></iq>";

// The parameter is the text of a feature to add to the list, and may be empty.
class SessionRegistration : public test::XmppFixture, public ::testing::WithParamInterface<std::string> {};

// Asked for the same way whether the features list registration or not.
TEST_P(SessionRegistration, RegistersAfterTlsAndBeforeSasl) {
    // The argument true makes this login register an account first, which is why the state is
    // Registering, not Authenticating.
    openEncrypted(true);
    EXPECT_EQ(Session::Registering, testling.getConnState());
    const std::string offer = features(test::mechanismsFeature({"SCRAM-SHA-1"}) + GetParam());
    serve(offer);
    // The list already offers a SASL mechanism, yet the form is requested first; SASL has to wait
    // until the account exists.
    EXPECT_EQ(Lines({registrationForm, other(offer)}), take());
    serve(formAnswer);
    // The form is also passed to the application as an iq, unlike the answer to the bind request.
    EXPECT_EQ(Lines({registration, "iq " + std::string(formAnswer)}), take());
    EXPECT_EQ(Session::Authenticating, testling.getConnState());
    // No new feature list follows the registration, so the mechanism for the auth element comes
    // from the list served before it.
    serve("<iq type='result' id='j1'/>");
    EXPECT_EQ(Lines({"out <auth mechanism='SCRAM-SHA-1' xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" +
                     std::string(test::rfc5802::clientFirst) + "</auth>"}),
              take());
    serve(test::sasl("challenge", test::rfc5802::serverFirst));
    serve(test::sasl("success", test::rfc5802::serverFinal));
    serve(test::xmppServerHeader("s3") + features(test::bindFeature));
    take();
    // Registration used up j0 and j1, so binding is j2 here and the roster request j3.
    serve(
        "<iq type='result' id='j2'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>user@host/work</jid>"
        "</bind></iq>");
    EXPECT_EQ(Lines({"connected s3", rosterRequest("j3")}), take());
}

INSTANTIATE_TEST_SUITE_P(Features, SessionRegistration,
                         ::testing::Values(std::string("<register xmlns='http://jabber.org/features/iq-register'/>"),
                                           std::string()),
                         [](const ::testing::TestParamInfo<std::string>& test) {
                             // The parameter is XML and cannot serve as a test name, so the name
                             // is taken from whether it is empty.
                             return test.param.empty() ? "NotOffered" : "Offered";
                         });

// A server's refusal during registration, and the text the application gets for it.
struct RegistrationRefusal {
    const char* name;
    // True when the answer refuses the form request j0; false when it refuses the filled-in
    // registration j1.
    bool atForm;
    std::string answer;
    std::string failure;
};

class SessionRegistrationRefusal : public test::XmppFixture,
                                   public ::testing::WithParamInterface<RegistrationRefusal> {};

TEST_P(SessionRegistrationRefusal, CarriesTheServersReason) {
    openEncrypted(true);
    serve(features(test::mechanismsFeature({"SCRAM-SHA-1"})));
    // Only after the form has arrived is j1 on its way, so a refusal of j1 needs this step first.
    if (!GetParam().atForm) serve(formAnswer);
    take();
    serve(GetParam().answer);
    EXPECT_EQ(Lines({closing, "auth-error " + GetParam().failure}), take());
    EXPECT_EQ(Session::Disconnected, testling.getConnState());
}

// service-unavailable has no code and is reported as 503. The old style has no condition element,
// so the text inside the error takes its place: code 406 gives "406 Not Acceptable".
INSTANTIATE_TEST_SUITE_P(
    Answers, SessionRegistrationRefusal,
    ::testing::Values(RegistrationRefusal{"FormRefused", true,
                                          "<iq type='error' id='j0'><error type='cancel'><service-unavailable "
                                          "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>",
                                          "503 service-unavailable"},
                      RegistrationRefusal{
                          "NameTaken", false,
                          "<iq type='error' id='j1'><error code='409' type='cancel'><conflict "
                          "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/><text "
                          "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>The requested username already exists."
                          "</text></error></iq>",
                          "409 conflict: The requested username already exists."},
                      RegistrationRefusal{"OldStyleError", false,
                                          "<iq type='error' id='j1'><error code='406'>Not Acceptable</error></iq>",
                                          "406 Not Acceptable"}),
    [](const ::testing::TestParamInfo<RegistrationRefusal>& test) { return test.param.name; });

}  // namespace
