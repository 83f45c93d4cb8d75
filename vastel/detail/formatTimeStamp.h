#pragma once

#include <ctime>
#include <string>

namespace vastel {

// The time when, broken down as UTC, in the compact form of Jabber's legacy time and
// delay elements, "%Y%m%dT%H:%M:%S" (for example 20020304T05:06:07); "" when
// the time cannot be broken down or the text would be longer than 17
// characters.
std::string formatTimeStamp(std::time_t when);

}  // namespace vastel
