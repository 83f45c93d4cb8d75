/*
 * Reduces an error answer to one numeric code and one message when the object is built, so the
 * getters only hand back stored values; the condition is parsed first and is looked up in a fixed
 * table when the error has no code of its own.
 */
#include <corvane/StanzaError.h>

#include <vastel/detail/toInt.h>

namespace corvane {

namespace {

struct LegacyCode {
    const char* condition;
    int code;
};

// Several conditions share a code (404 stands for three of them), so a code cannot be turned back
// into its condition.
const LegacyCode legacyCodes[] = {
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

}  // namespace

StanzaError::StanzaError(const orlix::Element& stanza) {
    const orlix::Element* error = stanza.findElement("error");
    if (!error) return;
    // Done before the legacy branch returns, so getCondition() and getText() also work for errors
    // that carry a code.
    condition = ErrorCondition(*error, ErrorCondition::stanzaNamespace);
    // A legacy code comes with a legacy message: both are kept as the server
    // wrote them, even when it names a condition as well.
    if (const std::string* legacy = error->findAttrib("code")) {
        // The attribute's presence decides, not its value: code='abc' beside a conflict condition
        // gives 0, not 409.
        code = vastel::toInt(*legacy, 0);
        message = error->getCDATA();
        return;
    }
    code = legacyCode(condition.getCondition());
    message = condition.getReason();
    if (message.empty()) message = error->getCDATA();
}

int StanzaError::legacyCode(const std::string& condition) {
    // Names must match exactly, including case: "Conflict" finds no entry.
    for (const LegacyCode& entry : legacyCodes)
        if (condition == entry.condition) return entry.code;
    return 0;
}

}  // namespace corvane
