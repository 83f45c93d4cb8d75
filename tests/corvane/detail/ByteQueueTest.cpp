/*
 * Runs a ByteQueue through appends, takes and trims beside a std::string used as the model, and
 * compares the bytes after each round, then checks that an emptied queue can be used again.
 */
#include <corvane/detail/ByteQueue.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using corvane::detail::ByteQueue;

namespace {

// Appends and takes in a pattern of sizes, beside a plain string that
// erases from the front: both always hold the same bytes.
TEST(ByteQueue, HoldsWhatWasAppendedAndNotTakenInOrder) {
    ByteQueue testling;
    std::string model;
    int next = 0;
    for (int round = 0; round < 300; ++round) {
        const std::size_t add = static_cast<std::size_t>(round * 7 % 23);
        std::string piece;
        for (std::size_t i = 0; i < add; ++i) piece += static_cast<char>('a' + next++ % 26);
        testling.append(piece.data(), piece.size());
        model += piece;
        // Capped at what is held, so the queue is never asked for more than it has. Round 1 adds 7
        // and takes 5, leaving 2; round 2 adds 14 and takes 10, leaving 6.
        const std::size_t take = std::min(model.size(), static_cast<std::size_t>(round * 5 % 29));
        testling.take(take);
        model.erase(0, take);
        ASSERT_EQ(model, std::string(testling.data(), testling.size())) << "round " << round;
        ASSERT_EQ(model.empty(), testling.empty());
        // Trimming comes after the comparison, so the next round shows whether it kept the
        // remaining bytes.
        if (round % 50 == 0) testling.trim();
    }
    testling.take(testling.size());
    testling.trim();
    EXPECT_TRUE(testling.empty());
    testling.append("again", 5);
    EXPECT_EQ("again", std::string(testling.data(), testling.size()));
    testling.append(nullptr, 0);
    testling.clear();
    EXPECT_TRUE(testling.empty());
}

}  // namespace
