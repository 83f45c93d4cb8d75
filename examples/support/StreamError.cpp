/*
 * Builds one line for the user, with "no reason given" standing in for an empty condition.
 */
#include "StreamError.h"

namespace example {

std::string streamErrorReason(const std::string& condition, const std::string& text) {
    std::string reason = "the server ended the stream: " + (condition.empty() ? "no reason given" : condition);
    return text.empty() ? reason : reason + " (" + text + ")";
}

}  // namespace example
