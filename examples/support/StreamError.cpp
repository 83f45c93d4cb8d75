#include "StreamError.h"

namespace example {

bool readStreamError(const orlix::Element& element, std::string& condition, std::string& text) {
    if (element.getName() != "stream:error") {
        return false;
    }
    condition.clear();
    for (const orlix::Node* child : element) {
        if (child->getType() == orlix::Node::ntElement && child->getName() != "text") {
            condition = child->getName();
            break;
        }
    }
    text = element.getChildCData("text");
    return true;
}

std::string streamErrorReason(const std::string& condition, const std::string& text) {
    std::string reason = "the server ended the stream: " + (condition.empty() ? "no reason given" : condition);
    return text.empty() ? reason : reason + " (" + text + ")";
}

}  // namespace example
