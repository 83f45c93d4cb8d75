/*
 * Checks the waits Backoff hands out, with its random draw replaced by a fixed answer. The draw
 * gets an inclusive bound, so answering 0 or the bound itself gives the shortest or longest wait
 * of a step.
 */
#include <corvane_asio/Backoff.h>

#include <gtest/gtest.h>

#include <vector>

using corvane::asio::Backoff;
using std::chrono::milliseconds;

namespace {

// Each wait for draws that always answer the bound's low end, then its high end.
std::vector<long> waits(milliseconds minimum, milliseconds maximum, bool high, int count) {
    Backoff testling(minimum, maximum, [high](std::uint32_t bound) { return high ? bound : 0u; });
    std::vector<long> out;
    for (int i = 0; i < count; ++i) out.push_back(static_cast<long>(testling.next().count()));
    return out;
}

TEST(Backoff, DoublesUpToTheMaximum) {
    EXPECT_EQ((std::vector<long>{1000, 2000, 4000, 8000, 10000, 10000}),
              waits(milliseconds(1000), milliseconds(10000), true, 6));
}

TEST(Backoff, JitterStaysInTheUpperHalfAndAboveTheMinimum) {
    // The upper ends are 1000, 2000, 4000, 8000, 10000 and 10000. Half of each is the shortest
    // wait, except that 500 is raised to the minimum of 1000.
    EXPECT_EQ((std::vector<long>{1000, 1000, 2000, 4000, 5000, 5000}),
              waits(milliseconds(1000), milliseconds(10000), false, 6));
}

TEST(Backoff, ResetStartsFromTheMinimum) {
    Backoff testling(milliseconds(100), milliseconds(1000), [](std::uint32_t bound) { return bound; });
    // Two steps bring the upper end to 400, so only the reset explains 100.
    testling.next();
    testling.next();
    testling.reset();
    EXPECT_EQ(milliseconds(100), testling.next());
}

TEST(Backoff, MaximumBelowMinimumIsTheMinimum) {
    EXPECT_EQ((std::vector<long>{500, 500}), waits(milliseconds(500), milliseconds(10), true, 2));
}

TEST(Backoff, DrawAboveItsBoundIsClamped) {
    Backoff testling(milliseconds(100), milliseconds(1000), [](std::uint32_t) { return 1000000u; });
    testling.next();
    EXPECT_EQ(milliseconds(200), testling.next());
}

}  // namespace
