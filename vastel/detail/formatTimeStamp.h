#pragma once

#include <ctime>

namespace vastel {

// Room for a compact time stamp and its terminating NUL.
typedef char TimeStampText[18];

// Writes the time when, broken down as UTC, in the compact form of Jabber's
// legacy time and delay elements, "%Y%m%dT%H:%M:%S" (for example
// 20020304T05:06:07), into text; "" when the time cannot be broken down or
// the text would be longer than 17 characters. Safe to call from several
// threads.
void formatTimeStamp(std::time_t when, TimeStampText& text);

}  // namespace vastel
