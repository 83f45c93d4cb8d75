/*
 * Checks the static functions of JID, which work on plain strings: splitting an address,
 * validating a user or host, and ordering two addresses. Splitting and validating are tables of
 * independent cases, while each comparison is made in both directions, so that swapping the
 * arguments must flip the sign.
 */
#include <corvane/JID.h>

#include <gtest/gtest.h>

#include "support/CaseName.h"

#include <string>

using corvane::JID;

namespace {

struct PartsCase {
    const char* jid;
    const char* user;
    const char* host;
    const char* resource;
    const char* userHost;
};

class JIDParts : public ::testing::TestWithParam<PartsCase> {};

// Each part is looked for on its own, so parts can overlap. The user ends at the first @ and is
// the whole text without one; the resource starts after the first slash. Thus "host/a@b" gives
// user "host/a", host "b", resource "a@b" and bare address "host".
TEST_P(JIDParts, SplitsAtFirstSeparators) {
    const PartsCase& c = GetParam();
    EXPECT_EQ(c.user, JID::getUser(c.jid));
    EXPECT_EQ(c.host, JID::getHost(c.jid));
    EXPECT_EQ(c.resource, JID::getResource(c.jid));
    EXPECT_EQ(c.userHost, JID::getUserHost(c.jid));
}

INSTANTIATE_TEST_SUITE_P(Cases, JIDParts,
                         ::testing::Values(PartsCase{"joe@host/work", "joe", "host", "work", "joe@host"},
                                           PartsCase{"joe@host", "joe", "host", "", "joe@host"},
                                           PartsCase{"host/work", "host/work", "host", "work", "host"},
                                           PartsCase{"hostonly", "hostonly", "hostonly", "", "hostonly"},
                                           PartsCase{"host/a@b", "host/a", "b", "a@b", "host"},
                                           PartsCase{"joe@host/a/b", "joe", "host", "a/b", "joe@host"},
                                           PartsCase{"Joe@Host/ Work ", "Joe", "Host", " Work ", "Joe@Host"},
                                           PartsCase{"", "", "", "", ""}),
                         test::nameBy(&PartsCase::jid));

TEST(JID, ValidatesUserAndHostParts) {
    struct Case {
        const char* text;
        bool user;
        bool host;
    };
    // The colon is the one character here on which the two checks differ: a host may hold it, a
    // user may not.
    for (const Case& c : {Case{"joe", true, true}, Case{"", false, false}, Case{"joe smith", false, false},
                          Case{"a:b", false, true}, Case{"host:5222", false, true}, Case{"host/x", false, false},
                          Case{"a@b", false, false}, Case{"it's", false, false}, Case{"say\"", false, false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.user, JID::isValidUser(c.text));
        EXPECT_EQ(c.host, JID::isValidHost(c.text));
    }
}

TEST(JID, ComparesBareCaseInsensitivelyAndResourceExactly) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // The bare part decides first, without regard to case: "ann" comes before "Bob" although 'B'
    // is below 'a' in ASCII and the resource z is above a.
    for (const Case& c : {Case{"Joe@Host/Work", "joe@host/Work", 0}, Case{"joe@host/work", "joe@host/Work", 1},
                          Case{"joe@host", "joe@host/Work", -1}, Case{"ann@host/z", "Bob@host/a", -1},
                          Case{"joe@host", "joe@hos", 1}, Case{"joe@host", "JOE@HOST", 0}}) {
        SCOPED_TRACE(std::string(c.a) + " <=> " + c.b);
        int result = JID::compare(c.a, c.b);
        // Only the sign of the result is promised, so any positive value becomes 1 and any
        // negative one -1.
        EXPECT_EQ(c.sign, (result > 0) - (result < 0));
        int reverse = JID::compare(c.b, c.a);
        EXPECT_EQ(-c.sign, (reverse > 0) - (reverse < 0));
    }
}

}  // namespace
