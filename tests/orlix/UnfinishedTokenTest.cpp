#include <orlix/detail/UnfinishedToken.h>

#include <gtest/gtest.h>

#include <cstring>

using orlix::detail::UnfinishedToken;

namespace {

struct ScanCase {
    const char* bytes;  // from the token's first byte on
    bool inProlog;
    std::size_t kept;  // bytes that can neither finish nor break the token
};

// "|" in the comments marks where the byte that may finish the token stands.
const ScanCase cases[] = {
    {"<message to='a>b' from=\"c'd\"", false, 28},  // a quote of the other kind stays inside the value
    {"<message to='a'>", false, 15},                // |>
    {"<message to='a<", false, 14},                 // < is refused inside a value
    {"<m a='x'/", false, 9},
    {"<m\x01", false, 2},  // no XML character
    {"</message  \n", false, 12},
    {"</message>", false, 9},
    {"<!-- a > b - c ", false, 15},
    {"<!-- a --", false, 8},  // -|-: either the end or refused
    {"<?pi a > b ? c", false, 14},
    {"<?pi a ?>", false, 8},
    {"&#0000065", false, 9},
    {"&amp;", false, 4},
    {"<![CDATA[", false, 2},  // short: not followed
    {"'literal > with <", true, 17},
    {"'literal'", true, 8},
    {"%parameter;", true, 10},
    {"<!DOCTYPE x", true, 9},
    {"longName)", true, 8},
    {"'text", false, 0},  // text is never held back by expat
    {"&amp;", true, 0},
    {"]]", false, 0},
};

}  // namespace

TEST(UnfinishedToken, KeepsOnlyBytesThatCannotFinishOrBreakTheToken) {
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        UnfinishedToken testling;
        testling.restart(c.inProlog);
        EXPECT_EQ(c.kept, testling.scan(c.bytes, std::strlen(c.bytes)));
        EXPECT_EQ(c.kept == std::strlen(c.bytes), testling.known());
    }
}

TEST(UnfinishedToken, ScanningInPiecesGivesTheSameAnswer) {
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        UnfinishedToken testling;
        testling.restart(c.inProlog);
        std::size_t kept = 0;
        const std::size_t len = std::strlen(c.bytes);
        while (kept < len && testling.known()) kept += testling.scan(c.bytes + kept, 1);
        EXPECT_EQ(c.kept, kept);
    }
}

TEST(UnfinishedToken, AForgottenTokenKeepsNothing) {
    UnfinishedToken testling;
    EXPECT_FALSE(testling.known());
    EXPECT_EQ(0u, testling.scan("<m", 2));
    testling.restart(false);
    testling.forget();
    EXPECT_EQ(0u, testling.scan("<m", 2));
}
