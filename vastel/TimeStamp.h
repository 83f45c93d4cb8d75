#pragma once

#include <string>

#include <vastel/Api.h>

namespace vastel {

/// The current time as UTC in the compact form of Jabber's legacy time and
/// delay elements, for example 20020304T05:06:07; "" when the clock cannot be
/// read. Safe to call from several threads.
CORVANE_API std::string getTimeStamp();

}  // namespace vastel
