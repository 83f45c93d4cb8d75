#pragma once

#include <string>

namespace vastel {

// Reads the leading base-10 integer of text as strtol does (leading white
// space and a sign accepted, conversion stops at the first non-digit) and
// clamps it to the int range, so that a hostile number cannot overflow.
// defaultValue when no digits could be converted.
int toInt(const std::string& text, int defaultValue);

}  // namespace vastel
