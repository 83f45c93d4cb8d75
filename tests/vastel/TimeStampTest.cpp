/*
 * Checks that times come out as UTC text, or as an empty text past the year 9999, that repeated
 * calls do not mix up their results, and that getTimeStamp() gives the present time.
 */
#include <vastel/TimeStamp.h>
#include <vastel/detail/formatTimeStamp.h>

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <string>
#include <utility>

namespace {

std::string format(std::time_t when) {
    vastel::TimeStampText text;
    vastel::formatTimeStamp(when, text);
    return text;
}

}  // namespace

TEST(TimeStamp, FormatsUtcWithLeadingZeros) {
    struct Case {
        std::time_t when;
        const char* text;
    };
    // The first case has a leading zero in each field after the year. 253402300799 is the last
    // second of 9999, and one more gives "". One second before the year 1000 the year has three
    // digits, without padding.
    for (const Case& c : {Case{1015218367, "20020304T05:06:07"}, Case{946684799, "19991231T23:59:59"},
                          Case{0, "19700101T00:00:00"}, Case{253402300799, "99991231T23:59:59"},
                          Case{-30610224000, "10000101T00:00:00"}, Case{-30610224001, "9991231T23:59:59"},
                          Case{253402300800, ""}, Case{std::numeric_limits<std::time_t>::max(), ""}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, format(c.when));
    }
}

// The last second formatted is kept; no other second may be answered from it.
TEST(TimeStamp, RepeatedAndAlternatingSecondsKeepTheirTexts) {
    // Covers a repeat, a neighbouring second, a return to the earlier one, and a return after a
    // time that gives "".
    const std::pair<std::time_t, const char*> calls[] = {
        {1015218367, "20020304T05:06:07"},
        {1015218367, "20020304T05:06:07"},
        {1015218368, "20020304T05:06:08"},
        {1015218367, "20020304T05:06:07"},
        {253402300800, ""},
        {1015218367, "20020304T05:06:07"},
    };
    for (const auto& [when, text] : calls) {
        SCOPED_TRACE(when);
        EXPECT_EQ(text, format(when));
    }
}

TEST(TimeStamp, CurrentTimeIsUtc) {
    // The clock may tick during the call, so the text may match the second before or the one
    // after.
    std::time_t before = std::time(nullptr);
    std::string testling = vastel::getTimeStamp();
    std::time_t after = std::time(nullptr);
    EXPECT_TRUE(testling == format(before) || testling == format(after)) << testling;
}
