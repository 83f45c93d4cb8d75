/*
 * Pins the one-line text that describe() gives for an Ending: the words for its kind, then the
 * condition, then the free text, with separators that change when a part is empty. The second test
 * holds no expected texts; it only compares the lines of the kinds with each other.
 */
#include <corvane/Ending.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using corvane::Ending;

TEST(Ending, DescribeGivesTheKindThenConditionAndText) {
    struct Case {
        Ending ending;
        const char* line;
    };
    using Kind = Ending::Kind;
    for (const Case& c : {
             Case{Ending{Kind::AuthenticationRefused, "not-authorized", "wrong password", 401},
                  "authentication refused: not-authorized (wrong password)"},
             Case{Ending{Kind::StreamError, "host-unknown", "", 0}, "stream error: host-unknown"},
             Case{Ending{Kind::Tls, "", "certificate has expired", 0}, "TLS failed: certificate has expired"},
             Case{Ending{Kind::NoSafeLogin, "", "the server offers no TLS", 0},
                  "no safe login offered: the server offers no TLS"},
             Case{Ending{Kind::ClosedByServer, "", "", 0}, "closed by the server"},
             Case{Ending{}, "not ended"},
             Case{Ending{static_cast<Kind>(99), "", "", 0}, "ended"},
         })
        EXPECT_EQ(c.line, describe(c.ending));
}

TEST(Ending, EveryKindHasItsOwnLine) {
    std::vector<std::string> lines;
    // The loop takes ConnectionLost as the highest value, so a kind declared after it would go
    // unchecked here.
    for (int kind = 0; kind <= static_cast<int>(Ending::Kind::ConnectionLost); ++kind) {
        const std::string line = describe(Ending{static_cast<Ending::Kind>(kind), "", "", 0});
        for (const std::string& earlier : lines) EXPECT_NE(earlier, line);
        lines.push_back(line);
    }
}
