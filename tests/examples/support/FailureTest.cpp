/*
 * A Failure keeps the first reason a program fails for and writes it to standard error. The
 * fixture swaps the buffer of std::cerr for a string, so that each test can compare what report,
 * hold and settle wrote.
 */
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/Failure.h"

namespace {

// Catches what the failure writes to standard error.
class FailureTest : public ::testing::Test {
protected:
    // rdbuf returns the buffer it replaces. TearDown must put that one back before written is
    // destroyed, or std::cerr would keep a dangling pointer.
    void SetUp() override { saved = std::cerr.rdbuf(written.rdbuf()); }
    void TearDown() override { std::cerr.rdbuf(saved); }

    std::ostringstream written;
    std::streambuf* saved = nullptr;
    example::Failure testling{"program"};
};

TEST_F(FailureTest, NoFailureIsStatusZeroAndWritesNothing) {
    testling.settle();
    EXPECT_FALSE(testling.happened());
    EXPECT_EQ(0, testling.status());
    EXPECT_EQ("", written.str());
}

TEST_F(FailureTest, OnlyTheFirstReasonIsWritten) {
    testling.report("the server ended the stream: host-unknown");
    testling.report("the server closed the stream");
    testling.hold("Broken pipe");
    testling.settle();
    EXPECT_EQ(1, testling.status());
    EXPECT_EQ("program: the server ended the stream: host-unknown\n", written.str());
}

TEST_F(FailureTest, AReasonHeldBackGivesWayToOneReportedBeforeSettling) {
    testling.hold("cannot send: Broken pipe");
    // A held reason already sets the status to 1, although nothing is written until settle.
    EXPECT_EQ(1, testling.status());
    EXPECT_EQ("", written.str());
    testling.report("the server ended the stream: not-authorized");
    testling.settle();
    EXPECT_EQ("program: the server ended the stream: not-authorized\n", written.str());
}

// Of two held reasons the first wins, and a second settle does not write it again.
TEST_F(FailureTest, AReasonHeldBackIsWrittenWhenNothingBetterCame) {
    testling.hold("cannot send: Broken pipe");
    testling.hold("the connection is closed");
    testling.settle();
    testling.settle();
    EXPECT_EQ("program: cannot send: Broken pipe\n", written.str());
}

}  // namespace
