#pragma once

#include <string>

#include <orlix/Element.h>
#include <vastel/Api.h>

namespace corvane {

/// What an XMPP error element says: the name of its defined condition and its
/// human-readable text. One reader serves the three kinds of error elements,
/// each with the namespace of its conditions: a stanza's `<error/>`
/// (stanzaNamespace), a `<stream:error/>` (streamNamespace) and a SASL
/// `<failure/>` (saslNamespace).
///
/// For example this error, read with stanzaNamespace, gives the condition
/// "conflict" and the text "The requested username already exists.":
/// \code{.xml}
/// <error type='cancel'>
///   <conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>
///   <text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>The requested username already exists.</text>
/// </error>
/// \endcode
class CORVANE_API ErrorCondition {
public:
    /// "urn:ietf:params:xml:ns:xmpp-stanzas": the conditions of stanza errors.
    static const char* const stanzaNamespace;
    /// "urn:ietf:params:xml:ns:xmpp-streams": the conditions of stream errors.
    static const char* const streamNamespace;
    /// "urn:ietf:params:xml:ns:xmpp-sasl": the conditions of SASL failures.
    static const char* const saslNamespace;

    /// Reads error. The condition is the name of its first child element in
    /// ns that is not named "text"; the text is the text of its first child
    /// element "text" in ns. A child is in ns when its own "xmlns" is ns, or
    /// when it has no "xmlns" and error's "xmlns" is ns (the children of a
    /// SASL `<failure/>` inherit it). Either is "" when error has no such
    /// child; prefixed children are not looked at.
    ErrorCondition(const orlix::Element& error, const std::string& ns);
    /// Names no condition and has no text.
    ErrorCondition() = default;

    /// Whether element, a child of the stream root, is a stream error: named
    /// "stream:error", or named "error" (with any prefix) and declaring the
    /// streams namespace "http://etherx.jabber.org/streams" for its own
    /// prefix. A different prefix bound only on the stream root is not
    /// recognised.
    static bool isStreamError(const orlix::Element& element);
    /// Reads a stream error with streamNamespace. A server older than
    /// RFC 3920 names no condition in that namespace: the condition is then
    /// the name of the error's first child element other than "text", and
    /// when it has none, the error's own text (as in
    /// `<stream:error>Disconnected</stream:error>`).
    static ErrorCondition ofStreamError(const orlix::Element& error);

    /// The defined condition, such as "not-authorized"; "" when there is none.
    const std::string& getCondition() const { return condition; }
    /// The human-readable text; "" when there is none.
    const std::string& getText() const { return text; }
    /// What to tell a user: the text, or the condition when there is no text.
    const std::string& getReason() const { return text.empty() ? condition : text; }

private:
    std::string condition;
    std::string text;
};

}  // namespace corvane
