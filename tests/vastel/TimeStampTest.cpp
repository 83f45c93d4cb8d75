#include <vastel/TimeStamp.h>
#include <vastel/detail/formatTimeStamp.h>

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

TEST(TimeStamp, FormatsUtcWithLeadingZeros) {
    struct Case {
        std::time_t when;
        const char* text;
    };
    for (const Case& c : {Case{1015218367, "20020304T05:06:07"}, Case{946684799, "19991231T23:59:59"},
                          Case{0, "19700101T00:00:00"}, Case{253402300799, "99991231T23:59:59"},
                          Case{-30610224000, "10000101T00:00:00"}, Case{-30610224001, "9991231T23:59:59"},
                          Case{253402300800, ""},
                          Case{std::numeric_limits<std::time_t>::max(), ""}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, vastel::formatTimeStamp(c.when));
    }
}

TEST(TimeStamp, CurrentTimeIsUtc) {
    std::time_t before = std::time(nullptr);
    std::string testling = vastel::getTimeStamp();
    std::time_t after = std::time(nullptr);
    EXPECT_TRUE(testling == vastel::formatTimeStamp(before) || testling == vastel::formatTimeStamp(after))
        << testling;
}
