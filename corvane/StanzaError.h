#pragma once

#include <string>

#include <corvane/ErrorCondition.h>
#include <orlix/Element.h>
#include <vastel/Api.h>

namespace corvane {

/// The error of an answer of type "error", read in both forms servers
/// write: the legacy one, a numeric "code" attribute with the message as the
/// error's own text, and the one of RFC 6120, a defined condition with an
/// optional `<text/>`:
/// \code{.xml}
/// <error code='401'>Unauthorized</error>
/// <error type='auth'><not-authorized xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>
/// \endcode
/// getCode() and getMessage() give the legacy form for both: for the second,
/// the code that XEP-0086 assigns to the condition and the text or the
/// condition's name (401 and "not-authorized" here). Session::sigAuthError
/// reports them.
class CORVANE_API StanzaError {
public:
    /// Reads the first child element "error" of stanza. Without one, the code
    /// is 0 and every text "".
    explicit StanzaError(const orlix::Element& stanza);

    /// The defined condition (in ErrorCondition::stanzaNamespace), such as
    /// "conflict"; "" when the error names none.
    const std::string& getCondition() const { return condition.getCondition(); }
    /// The text of the error's `<text/>` child; "" when it has none.
    const std::string& getText() const { return condition.getText(); }
    /// The "code" attribute read as atoi does (0 without digits) when the
    /// error has one; otherwise legacyCode(getCondition()).
    int getCode() const { return code; }
    /// With a "code" attribute, the error's own text, where legacy servers
    /// put their message ("" when it has none). Without one, getText(), or
    /// getCondition() when there is no text, or the error's own text when it
    /// names no condition either.
    const std::string& getMessage() const { return message; }

    /// The legacy code XEP-0086 assigns to a stanza error condition:
    /// bad-request 400, conflict 409, feature-not-implemented 501, forbidden
    /// 403, gone 302, internal-server-error 500, item-not-found 404,
    /// jid-malformed 400, not-acceptable 406, not-allowed 405, not-authorized
    /// 401, payment-required 402, recipient-unavailable 404, redirect 302,
    /// registration-required 407, remote-server-not-found 404,
    /// remote-server-timeout 504, resource-constraint 500,
    /// service-unavailable 503, subscription-required 407,
    /// undefined-condition 500, unexpected-request 400. Any other name (a
    /// condition newer than the table, such as "policy-violation", or "")
    /// gives 0, the code of an error without one.
    static int legacyCode(const std::string& condition);

private:
    ErrorCondition condition;
    int code = 0;
    std::string message;
};

}  // namespace corvane
