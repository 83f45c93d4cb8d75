#pragma once

#include <string>

namespace example {

// How the example programs word a stream error, as the sessions'
// sigStreamError gives it: "the server ended the stream: CONDITION (TEXT)",
// without the parentheses when there is no text.
std::string streamErrorReason(const std::string& condition, const std::string& text);

}  // namespace example
