/*
 * Checks how an error answer becomes a numeric code and a message, first through a whole session
 * and then on the parsing class alone. The parameterised tests open a stream, serve one refusal
 * and compare the log that comes out, for a login and for a registration. The table test runs many
 * streams through one session, so the request ids it answers have to keep step with the session's
 * own count. The last tests build a StanzaError straight from a parsed element, or call its static
 * lookup, with no session involved.
 */
#include <corvane/Session.h>
#include <corvane/StanzaError.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "support/SessionFixture.h"

using corvane::Session;
using Lines = std::vector<std::string>;

namespace {

// Attribute text to be spliced into a start tag; the caller supplies the space before it.
const std::string stanzas = "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'";

// An error answer to the request with that id: the login or registration
// set of the first stream is j1.
std::string refusal(const std::string& error, const std::string& id = "j1") {
    // The error goes in unescaped, so callers pass a finished element, not plain text.
    return "<iq type='error' id='" + id + "'>" + error + "</iq>";
}

struct RefusalCase {
    // Becomes part of the gtest name, so it has to be unique in the list and made of letters,
    // digits or underscores.
    const char* name;
    std::string error;
    std::string reported;  // the log line of sigAuthError
};

// Each refusal is tried on a login and on a registration.
class AuthError : public test::SessionFixture, public ::testing::WithParamInterface<std::tuple<RefusalCase, bool>> {};

// The refusal answers the first request of a fresh stream, so the default id j1 fits both the
// login and the registration. A refusal alone does not end the stream: the state stays Connecting.
TEST_P(AuthError, ReportsTheLegacyCodeAndTheServersReason) {
    const RefusalCase& c = std::get<0>(GetParam());
    const bool registering = std::get<1>(GetParam());
    open(Session::Password, registering);
    serve(refusal(c.error));
    // Compares the whole list, so a second report or another logged event would fail as well.
    EXPECT_EQ(Lines({c.reported}), take());
    EXPECT_EQ(Session::Connecting, testling.getConnState());
}

// Combine pairs the 13 refusals with false and true, which makes 26 tests. A code attribute wins,
// and then the message is the error's own character data, empty if there is none; that is why
// "auth-error 409 " ends in a space. Without a code the number follows from the condition, or is 0
// if the condition is unknown or lacks the stanzas namespace, and the message is the text element
// or, failing that, the condition's name.
INSTANTIATE_TEST_SUITE_P(
    Refusals, AuthError,
    ::testing::Combine(
        ::testing::Values(
            RefusalCase{"LegacyCodeAndText", "<error code='401'>Unauthorized</error>", "auth-error 401 Unauthorized"},
            RefusalCase{"LegacyCodeWithoutText", "<error code='409'/>", "auth-error 409 "},
            // A code keeps today's report even when a condition comes with it.
            RefusalCase{"LegacyCodeBesideACondition",
                        "<error code='401' type='auth'><not-authorized " + stanzas + "/></error>", "auth-error 401 "},
            RefusalCase{"ConditionOnly", "<error type='auth'><not-authorized " + stanzas + "/></error>",
                        "auth-error 401 not-authorized"},
            RefusalCase{"ConditionAndText",
                        "<error type='cancel'><conflict " + stanzas + "/><text " + stanzas +
                            ">The requested username already exists.</text></error>",
                        "auth-error 409 The requested username already exists."},
            RefusalCase{"TextBeforeTheCondition",
                        "<error type='auth'><text " + stanzas + " xml:lang='en'>Wrong password</text><not-authorized " +
                            stanzas + "/></error>",
                        "auth-error 401 Wrong password"},
            RefusalCase{"ConditionOutsideTheTable", "<error type='modify'><policy-violation " + stanzas + "/></error>",
                        "auth-error 0 policy-violation"},
            RefusalCase{
                "ApplicationConditionFirst",
                "<error type='cancel'><quota xmlns='urn:example'/><service-unavailable " + stanzas + "/></error>",
                "auth-error 503 service-unavailable"},
            RefusalCase{"LaidOutOverLines", "<error type='auth'>\n  <not-authorized " + stanzas + "/>\n</error>",
                        "auth-error 401 not-authorized"},
            RefusalCase{"TextWithoutCondition", "<error type='cancel'><text " + stanzas + ">Go away</text></error>",
                        "auth-error 0 Go away"},
            RefusalCase{"OldMessageWithoutCode", "<error>Unauthorized</error>", "auth-error 0 Unauthorized"},
            RefusalCase{"ConditionWithoutNamespace", "<error type='auth'><not-authorized/></error>", "auth-error 0 "},
            RefusalCase{"Nothing", "<error/>", "auth-error 0 "}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<RefusalCase, bool>>& test) {
        // Gives names such as ConditionOnlyRegistering; the suffix keeps the two runs of one
        // refusal apart.
        return std::string(std::get<0>(test.param).name) + (std::get<1>(test.param) ? "Registering" : "LoggingIn");
    });

class AuthErrorTable : public test::SessionFixture {};

// The whole table of XEP-0086, each condition with and without a text and
// with a code of its own.
TEST_F(AuthErrorTable, EveryDefinedConditionMapsToItsLegacyCode) {
    // Codes repeat, for instance 404 for three conditions, so a code cannot be turned back into
    // its condition.
    const struct {
        const char* condition;
        int code;
    } table[] = {
        {"bad-request", 400},
        {"conflict", 409},
        {"feature-not-implemented", 501},
        {"forbidden", 403},
        {"gone", 302},
        {"internal-server-error", 500},
        {"item-not-found", 404},
        {"jid-malformed", 400},
        {"not-acceptable", 406},
        {"not-allowed", 405},
        {"not-authorized", 401},
        {"payment-required", 402},
        {"recipient-unavailable", 404},
        {"redirect", 302},
        {"registration-required", 407},
        {"remote-server-not-found", 404},
        {"remote-server-timeout", 504},
        {"resource-constraint", 500},
        {"service-unavailable", 503},
        {"subscription-required", 407},
        {"undefined-condition", 500},
        {"unexpected-request", 400},
    };
    // Each stream takes two ids: the login get and set.
    int streams = 0;
    // All rows share one session, and streams counts across rows and forms alike. The first stream
    // is answered as j1, the second as j3, and the first form of the second row, being the fourth
    // stream, as j7.
    for (const auto& row : table) {
        SCOPED_TRACE(row.condition);
        const std::string condition = "<" + std::string(row.condition) + " " + stanzas + "/>";
        const std::string code = std::to_string(row.code);
        // The condition alone reports its own name, a text replaces that name, and a code of 999
        // overrides the row's code and leaves the message empty.
        const struct {
            std::string error;
            std::string reported;
        } forms[] = {
            {"<error type='cancel'>" + condition + "</error>", "auth-error " + code + " " + row.condition},
            {"<error type='cancel'>" + condition + "<text " + stanzas + ">Why</text></error>",
             "auth-error " + code + " Why"},
            {"<error code='999' type='cancel'>" + condition + "</error>", "auth-error 999 "},
        };
        for (const auto& form : forms) {
            open(Session::Password);
            serve(refusal(form.error, "j" + std::to_string(2 * streams++ + 1)));
            EXPECT_EQ(Lines({form.reported}), take());
            testling.disconnect();
        }
        // Asks the lookup directly too, so a wrong table entry can be told from a fault in reading
        // the stanza.
        EXPECT_EQ(row.code, corvane::StanzaError::legacyCode(row.condition));
    }
}

// The message is not simply the text: with a code attribute it holds the old-style character data,
// so "No one" is found as text while the message stays empty. A code is read up to its first
// non-digit, 12abc giving 12. In the last case the first text element counts although it is empty,
// so "second" is passed over and the message falls back to "gone".
TEST(StanzaError, ReadsBothFormsOfAnError) {
    const struct {
        const char* stanza;
        const char* condition;
        const char* text;
        int code;
        const char* message;
    } cases[] = {
        {"<iq type='result'/>", "", "", 0, ""},
        {"<iq type='error'><error code='404'>Not Found</error></iq>", "", "", 404, "Not Found"},
        {"<iq type='error'><error code='12abc'/></iq>", "", "", 12, ""},
        {"<message type='error'><body>hi</body><error code='404' type='cancel'><item-not-found "
         "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/><text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>No one"
         "</text></error></message>",
         "item-not-found", "No one", 404, ""},
        {"<presence type='error'><error type='wait'><resource-constraint "
         "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></presence>",
         "resource-constraint", "", 500, "resource-constraint"},
        {"<iq type='error'><error type='cancel'><text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
         "<text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>second</text><gone "
         "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>x@y</gone></error></iq>",
         "gone", "", 302, "gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stanza);
        const std::unique_ptr<orlix::Element> stanza(orlix::ElementStream::parseAtOnce(c.stanza));
        // The element is owned by the pointer declared just above, so it outlives the StanzaError
        // made from it.
        const corvane::StanzaError testling(*stanza);
        EXPECT_EQ(c.condition, testling.getCondition());
        EXPECT_EQ(c.text, testling.getText());
        EXPECT_EQ(c.code, testling.getCode());
        EXPECT_EQ(c.message, testling.getMessage());
    }
}

// The lookup is exact: a capital letter or a trailing space is enough to miss, and 0 means that
// there is no code.
TEST(StanzaError, NamesOutsideTheTableHaveNoCode) {
    for (const char* name : {"", "policy-violation", "Not-Authorized", "not-authorized ", "text"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(0, corvane::StanzaError::legacyCode(name));
    }
}

}  // namespace
