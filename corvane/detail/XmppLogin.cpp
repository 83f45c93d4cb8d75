/*
 * Turns what a server sends during login into plain values: its feature list into a
 * StreamFeatures, an error element into a condition name or a readable line. The elements are only
 * read, and nothing is kept between calls.
 */
#include <corvane/detail/XmppLogin.h>

#include <corvane/ErrorCondition.h>
#include <corvane/StreamManagement.h>
#include <orlix/detail/ChildElements.h>

namespace corvane::detail {

using orlix::detail::forEachChildElement;

StreamFeatures readFeatures(const orlix::Element& features) {
    StreamFeatures offer;
    // Set even when the element is empty, which tells "nothing offered" from "nothing received
    // yet".
    offer.received = true;
    forEachChildElement(features, [&](const orlix::Element& feature) {
        const std::string& name = feature.getName();
        if (name == "starttls" && feature.cmpAttrib("xmlns", tlsNamespace)) {
            offer.startTls = true;
            offer.tlsRequired = feature.findElement("required") != nullptr;
        } else if (name == "mechanisms" && feature.cmpAttrib("xmlns", ErrorCondition::saslNamespace)) {
            forEachChildElement(feature, [&](const orlix::Element& mechanism) {
                if (mechanism.getName() == "mechanism") offer.mechanisms.push_back(mechanism.getCDATA());
            });
        } else if (name == "bind" && feature.cmpAttrib("xmlns", bindNamespace)) {
            offer.bind = true;
        } else if (name == "session" && feature.cmpAttrib("xmlns", sessionNamespace)) {
            // Without an <optional/> child the session counts as required.
            offer.sessionRequired = feature.findElement("optional") == nullptr;
        } else if (name == "sm" && feature.cmpAttrib("xmlns", StreamManagement::xmlns)) {
            offer.streamManagement = true;
        }
    });
    return offer;
}

std::string conditionOf(const orlix::Element& error) {
    std::string condition;
    forEachChildElement(error, [&](const orlix::Element& child) {
        // The walk visits all children, so the empty check is what keeps the first match.
        if (condition.empty() && child.getName() != "text") condition = child.getName();
    });
    return condition;
}

std::string describeCondition(const orlix::Element& error) {
    const std::string condition = conditionOf(error);
    const std::string text = error.getChildCData("text");
    // Without a condition, the <text/> child is preferred over the element's own text.
    if (condition.empty()) return text.empty() ? error.getCDATA() : text;
    return text.empty() ? condition : condition + ": " + text;
}

}  // namespace corvane::detail
