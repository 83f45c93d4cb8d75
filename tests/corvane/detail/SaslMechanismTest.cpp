/*
 * Checks how a SASL mechanism is picked from the server's offer and how PLAIN behaves once picked.
 * chooseSaslMechanism() takes the offered names, whether the stream is encrypted, and the
 * credentials; it returns the mechanism, or null when none fits. It throws SaslError for
 * credentials it cannot send, but only if there is a mechanism to send them with.
 */
#include <corvane/detail/SaslMechanism.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using corvane::detail::chooseSaslMechanism;
using corvane::detail::SaslError;
using Names = std::vector<std::string>;

TEST(SaslMechanism, ChoosesTheStrongestOfferedWhateverTheOrder) {
    struct Case {
        Names offered;
        bool encrypted;
        const char* chosen;  // "" for none
    };
    // SCRAM-SHA-256 goes before SCRAM-SHA-1, and both before PLAIN, which needs an encrypted
    // stream. Names must match exactly: the "-PLUS" variants and lower case are passed over, so an
    // offer of SCRAM-SHA-256-PLUS and PLAIN yields PLAIN.
    for (const Case& c : {
             Case{{"PLAIN", "SCRAM-SHA-1"}, true, "SCRAM-SHA-1"},
             Case{{"SCRAM-SHA-1", "PLAIN"}, true, "SCRAM-SHA-1"},
             Case{{"SCRAM-SHA-1", "SCRAM-SHA-256", "PLAIN"}, true, "SCRAM-SHA-256"},
             Case{{"SCRAM-SHA-256", "SCRAM-SHA-1"}, false, "SCRAM-SHA-256"},
             Case{{"PLAIN", "SCRAM-SHA-1-PLUS", "SCRAM-SHA-1"}, true, "SCRAM-SHA-1"},
             Case{{"SCRAM-SHA-256-PLUS", "PLAIN"}, true, "PLAIN"},
             Case{{"SCRAM-SHA-256-PLUS", "SCRAM-SHA-1-PLUS"}, true, ""},
             Case{{"PLAIN"}, true, "PLAIN"},
             Case{{"PLAIN"}, false, ""},
             Case{{"PLAIN", "SCRAM-SHA-1"}, false, "SCRAM-SHA-1"},
             Case{{"DIGEST-MD5", "X-OAUTH2", "ANONYMOUS"}, true, ""},
             Case{{"scram-sha-1", "plain"}, true, ""},
             Case{{}, true, ""},
         }) {
        std::string offer;
        for (const std::string& name : c.offered) offer += name + " ";
        SCOPED_TRACE(offer + (c.encrypted ? "encrypted" : "plain stream"));
        auto chosen = chooseSaslMechanism(c.offered, c.encrypted, "user", "pencil");
        EXPECT_EQ(c.chosen, std::string(chosen ? chosen->name() : ""));
    }
}

TEST(SaslMechanism, RefusesCredentialsOutsidePrintableAscii) {
    struct Case {
        const char* user;
        const char* password;
        bool taken;
    };
    // Space and "~" are the ends of the accepted range. The tab and the line break lie below it,
    // 0x7f just above it, and the UTF-8 letters beyond.
    for (const Case& c :
         {Case{"user", "pen cil ~!", true}, Case{"j\xc3\xb6rg", "pencil", false}, Case{"user", "p\xc3\xa4ss", false},
          Case{"user", "tab\there", false}, Case{"user", "del\x7f", false}, Case{"new\nline", "pencil", false}}) {
        SCOPED_TRACE(std::string(c.user) + " / " + c.password);
        // The check is the same for both mechanisms; the stream counts as encrypted so that PLAIN
        // can be chosen at all.
        for (const char* mechanism : {"SCRAM-SHA-1", "PLAIN"}) {
            SCOPED_TRACE(mechanism);
            std::string failure;
            try {
                chooseSaslMechanism({mechanism}, true, c.user, c.password);
            } catch (const SaslError& error) {
                failure = error.what();
            }
            EXPECT_EQ(c.taken ? ""
                              : "the user name and password must be printable ASCII for SASL (SASLprep of other "
                                "characters is not supported)",
                      failure);
        }
    }
    // With nothing to send them with, nothing is said about them.
    EXPECT_EQ(nullptr, chooseSaslMechanism({"DIGEST-MD5"}, true, "j\xc3\xb6rg", "pencil"));
}

TEST(SaslMechanism, PlainSendsUserAndPasswordOnceAndTakesNoChallenge) {
    corvane::detail::Plain testling("user", "pencil");
    EXPECT_STREQ("PLAIN", testling.name());
    // A zero byte comes before the user and another before the password, which makes 1 + 4 + 1 + 6
    // = 12 bytes. The length must be given, as the literal would otherwise end at its first byte.
    EXPECT_EQ(std::string("\0user\0pencil", 12), testling.start());
    // PLAIN has said all it has to say in start(), so a challenge can only be an error.
    EXPECT_THROW(testling.respond("more?"), SaslError);
    EXPECT_NO_THROW(testling.succeed(""));
}
