/*
 * These tests check addressProblem, which answers "" for a usable address and otherwise a sentence
 * that says what is wrong with it. One table holds accepted addresses, a second holds refused ones
 * with the end of the expected sentence, and the last test tries the length limits, there also
 * calling domainProblem directly.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Address.h"

namespace {

struct AddressCase {
    const char* address;
    const char* ownServer;
    const char* problem;  // "" for an address
};

TEST(Address, TakesUsersServersAndResources) {
    // A resource may itself hold spaces, '/' and '@', as in "a/b@c", so the first '/' ends the
    // server's name. The non-ASCII name is written as two literals because the 'c' after \xBC
    // would otherwise be read as one more hex digit.
    for (const AddressCase& c : std::vector<AddressCase>{
             {"bob@example.org", "localhost", ""},
             {"bob@example.org/laptop at home", "localhost", ""},
             {"bob@example.org/a/b@c", "localhost", ""},
             {"example.org", "localhost", ""},
             {"conference.example.org/room", "localhost", ""},
             {"bob@localhost", "localhost", ""},
             {"localhost", "LOCALHOST", ""},
             {"bob@xn--bcher-kva.example", "localhost", ""},
             {"bob@b\xC3\xBC"
              "cher.example",
              "localhost", ""},
             {"192.0.2.1", "localhost", ""},
         }) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(c.problem, example::addressProblem(c.address, c.ownServer));
    }
}

TEST(Address, SaysWhyAWordIsNoAddress) {
    const char* const fullName = "give USER@SERVER, or a server's full name such as example.org";
    for (const AddressCase& c : std::vector<AddressCase>{
             {"not", "localhost", fullName},
             {"bob@not", "localhost", fullName},
             {"not/resource", "localhost", fullName},
             {"", "localhost", "the server's name is missing"},
             {"@example.org", "localhost", "the user name before '@' is missing"},
             {"bob@", "localhost", "the server's name is missing"},
             {"b\"ob@example.org", "localhost", "a user name has no spaces, quotes, ':', '/' or '@'"},
             {"bob@example.org/", "localhost", "the resource after '/' is missing"},
             {"bob@.example.org", "localhost", "'.example.org' has an empty part between dots"},
             {"bob@example.org.", "localhost", "'example.org.' has an empty part between dots"},
             {"bob@example.org:5222", "localhost", "a server's name has no ':'"},
             {"bob@[::1]", "localhost", "a server's name has no '['"},
         }) {
        SCOPED_TRACE(c.address);
        // The table holds just the part after the colon; the quoted address and the fixed words
        // are put before it here.
        EXPECT_EQ(std::string("'") + c.address + "' is not an address: " + c.problem,
                  example::addressProblem(c.address, c.ownServer));
    }
}

// Each label with its dot is 64 characters, so the loop stops after 16 rounds at 1024 and "org"
// makes 1027. A label of 63 is within the DNS limit, which leaves the total length as the thing to
// refuse. For the user name the edge is exact: 1023 characters pass and 1024 do not.
TEST(Address, TooLongPartsAreRefused) {
    std::string label(63, 'a');
    std::string longDomain;
    while (longDomain.size() < 1024) longDomain += label + ".";
    longDomain += "org";
    EXPECT_NE("", example::domainProblem(longDomain));
    EXPECT_NE("", example::addressProblem(std::string(1024, 'u') + "@example.org", "localhost"));
    EXPECT_NE("", example::addressProblem("bob@example.org/" + std::string(1024, 'r'), "localhost"));
    EXPECT_EQ("", example::addressProblem(std::string(1023, 'u') + "@example.org", "localhost"));
}

}  // namespace
