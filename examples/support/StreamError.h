#pragma once

#include <string>

#include <orlix/Element.h>

namespace example {

// Reads a received <stream:error/>: its defined condition (the name of the
// first child element other than <text/>, "" when there is none) and its
// <text/> ("" when absent).  False, leaving both alone, for any other element.
bool readStreamError(const orlix::Element& element, std::string& condition, std::string& text);

// How the example programs word a stream error: "the server ended the
// stream: CONDITION (TEXT)", without the parentheses when there is no text.
std::string streamErrorReason(const std::string& condition, const std::string& text);

}  // namespace example
