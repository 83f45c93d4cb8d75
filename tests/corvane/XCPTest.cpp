/*
 * Checks that XCP keeps its message when copied and assigned, treats a null pointer as an empty
 * message, and catches a thrown XCP_NotImplemented by reference with its message intact.
 */
#include <corvane/XCP.h>

#include <gtest/gtest.h>

using corvane::XCP;
using corvane::XCP_NotImplemented;

TEST(XCP, HoldsMessage) {
    EXPECT_EQ("", XCP().getMessage());
    EXPECT_EQ("", XCP(nullptr).getMessage());
    XCP testling("lookup failed");
    XCP copy(testling);
    EXPECT_EQ("lookup failed", copy.getMessage());
    copy = XCP();
    EXPECT_EQ("", copy.getMessage());
}

TEST(XCP, SubclassIsCaughtAsBase) {
    try {
        throw XCP_NotImplemented("not here");
    } catch (const XCP& e) {
        EXPECT_EQ("not here", e.getMessage());
        return;
    }
    FAIL() << "XCP_NotImplemented was not caught as XCP";
}
