/*
 * Pulls the condition name and text out of an XMPP error element in one walk over its children,
 * keeping those in the requested namespace. Stream errors go through the same constructor first
 * and get looser readings only when it finds no condition. Recognising a stream error is a
 * separate test on the element's name and namespace declaration.
 */
#include <corvane/ErrorCondition.h>

#include <corvane/detail/XmppLogin.h>
#include <orlix/detail/ChildElements.h>

namespace corvane {

namespace {

const char* const streamsPrefixNamespace = "http://etherx.jabber.org/streams";

// Children without an "xmlns" of their own take the parent's default
// namespace; a prefixed child belongs to whatever its prefix is bound to,
// which the tree does not say.
bool inNamespace(const orlix::Element& child, const orlix::Element& parent, const std::string& ns) {
    if (child.getName().find(':') != std::string::npos) return false;
    if (const std::string* own = child.findAttrib("xmlns")) return *own == ns;
    return parent.cmpAttrib("xmlns", ns);
}

}  // namespace

const char* const ErrorCondition::stanzaNamespace = "urn:ietf:params:xml:ns:xmpp-stanzas";
const char* const ErrorCondition::streamNamespace = "urn:ietf:params:xml:ns:xmpp-streams";
const char* const ErrorCondition::saslNamespace = "urn:ietf:params:xml:ns:xmpp-sasl";

ErrorCondition::ErrorCondition(const orlix::Element& error, const std::string& ns) {
    bool textFound = false;
    for (const orlix::Node* node : error) {
        const orlix::Element* child = orlix::detail::asElement(node);
        if (!child || !inNamespace(*child, error, ns)) continue;
        if (child->getName() == "text") {
            // The flag, not text.empty(), marks the first match, so an empty first text element
            // still keeps a later one from being read.
            if (!textFound) text = child->getCDATA();
            textFound = true;
        } else if (condition.empty()) {
            condition = child->getName();
        }
    }
}

bool ErrorCondition::isStreamError(const orlix::Element& element) {
    const std::string& name = element.getName();
    if (name == "stream:error") return true;
    const std::string::size_type colon = name.find(':');
    const std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
    if (local != "error") return false;
    // For "s:error" the attribute looked up is "xmlns:s"; for a plain "error" it is "xmlns".
    const std::string declaration = colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
    return element.cmpAttrib(declaration, streamsPrefixNamespace);
}

ErrorCondition ErrorCondition::ofStreamError(const orlix::Element& error) {
    ErrorCondition read(error, streamNamespace);
    if (!read.condition.empty()) return read;
    // Only the condition is replaced from here on; any text the constructor found stays in the
    // result.
    read.condition = detail::conditionOf(error);
    if (read.condition.empty()) read.condition = error.getCDATA();
    return read;
}

}  // namespace corvane
