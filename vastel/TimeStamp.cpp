#include <vastel/TimeStamp.h>

#include <cstdio>

#include <vastel/detail/formatTimeStamp.h>

namespace vastel {

namespace {

void writeTwoDigits(char* at, int value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

std::string formatTimeStamp(std::time_t when) {
    std::tm utc;
    if (!gmtime_r(&when, &utc)) return std::string();
    // Every message without a delay stamp is given one, so the usual
    // four-digit years are written by hand rather than through snprintf.
    const long year = static_cast<long>(utc.tm_year) + 1900;
    if (year >= 1000 && year <= 9999) {
        char text[17];
        writeTwoDigits(text, static_cast<int>(year / 100));
        writeTwoDigits(text + 2, static_cast<int>(year % 100));
        writeTwoDigits(text + 4, utc.tm_mon + 1);
        writeTwoDigits(text + 6, utc.tm_mday);
        text[8] = 'T';
        writeTwoDigits(text + 9, utc.tm_hour);
        text[11] = ':';
        writeTwoDigits(text + 12, utc.tm_min);
        text[14] = ':';
        writeTwoDigits(text + 15, utc.tm_sec);
        return std::string(text, sizeof text);
    }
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
