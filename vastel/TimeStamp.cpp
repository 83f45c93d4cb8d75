#include <vastel/TimeStamp.h>

#include <cstdio>

#include <vastel/formatTimeStamp.h>

namespace vastel {

std::string formatTimeStamp(std::time_t when) {
    std::tm utc;
    if (!gmtime_r(&when, &utc)) return std::string();
    // One buffer per thread, so that concurrent callers cannot mix their texts.
    thread_local char buffer[18];
    int length = std::snprintf(buffer, sizeof buffer, "%ld%02d%02dT%02d:%02d:%02d",
                               // tm_year may be as large as INT_MAX: add in long.
                               static_cast<long>(utc.tm_year) + 1900,
                               utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    if (length < 0 || length >= static_cast<int>(sizeof buffer)) return std::string();
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string getTimeStamp() {
    std::time_t now;
    if (std::time(&now) == static_cast<std::time_t>(-1)) return std::string();
    return formatTimeStamp(now);
}

}  // namespace vastel
