#include <vastel/TimeStamp.h>

#include <cstdio>
#include <cstring>

#include <vastel/detail/formatTimeStamp.h>

namespace vastel {

namespace {

void writeTwoDigits(char* at, int value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
}

void writeTimeStamp(std::time_t when, TimeStampText& text) {
    text[0] = '\0';
    std::tm utc;
    if (!gmtime_r(&when, &utc)) return;
    // The usual four-digit years are written by hand rather than through
    // snprintf.
    const long year = static_cast<long>(utc.tm_year) + 1900;
    if (year >= 1000 && year <= 9999) {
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
        text[17] = '\0';
        return;
    }
    int length = std::snprintf(text, sizeof text, "%ld%02d%02dT%02d:%02d:%02d",
                               // tm_year may be as large as INT_MAX: add in long.
                               year, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    if (length < 0 || length >= static_cast<int>(sizeof text)) text[0] = '\0';
}

}  // namespace

void formatTimeStamp(std::time_t when, TimeStampText& text) {
    // Every received message without a delay stamp is stamped with the
    // current second, so a thread formats the same second many times over:
    // the last one it formatted is kept.
    thread_local struct {
        bool valid = false;
        std::time_t when;
        TimeStampText text;
    } last;
    if (!last.valid || last.when != when) {
        writeTimeStamp(when, last.text);
        last.when = when;
        last.valid = true;
    }
    std::memcpy(text, last.text, sizeof text);
}

std::string getTimeStamp() {
    std::time_t now;
    if (std::time(&now) == static_cast<std::time_t>(-1)) return std::string();
    TimeStampText text;
    formatTimeStamp(now, text);
    return text;
}

}  // namespace vastel
