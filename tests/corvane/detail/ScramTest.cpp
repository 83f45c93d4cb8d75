/*
 * Checks the client side of a SCRAM login against two published exchanges and against servers that
 * send wrong, malformed or misplaced messages. A Scram is driven in one order: start() gives the
 * first message, respond() turns the server's challenge into the proof, and succeed() takes the
 * server's signature with its report of success. The signature may also come as one more
 * challenge, after which succeed() gets an empty text. Refusals arrive as SaslError, which
 * failureOf() turns into text so that a test can compare the wording.
 */
#include <corvane/detail/Scram.h>

#include <gtest/gtest.h>

#include <string>

using corvane::detail::SaslError;
using corvane::detail::Scram;
using corvane::detail::ScramHash;

namespace {

// The example exchanges of RFC 5802 section 5 and RFC 7677 section 3, for
// the user "user" with the password "pencil".
struct Exchange {
    // Becomes the last part of the test's name, so it has to be unique among the examples and made
    // of letters, digits and underscores.
    const char* name;
    ScramHash hash;
    // Handed to the constructor instead of being drawn at random: the proof covers the nonces, so
    // the expected clientFinal holds for this value alone.
    const char* clientNonce;
    const char* clientFirst;
    const char* serverFirst;
    const char* clientFinal;
    const char* serverFinal;
};

const Exchange rfc5802 = {"Rfc5802Section5",
                          ScramHash::Sha1,
                          "fyko+d2lbbFgONRv9qkxdawL",
                          "n,,n=user,r=fyko+d2lbbFgONRv9qkxdawL",
                          "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096",
                          "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=",
                          "v=rmF9pqV8S7suAoZWja4dJRkFsKQ="};

const Exchange rfc7677 = {
    "Rfc7677Section3",
    ScramHash::Sha256,
    "rOprNGfwEbeRWgbNEkqO",
    "n,,n=user,r=rOprNGfwEbeRWgbNEkqO",
    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
    "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
    "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="};

// The server's signature with its first base64 letter changed.
std::string forged(const std::string& serverFinal) {
    // Index 2 is the first letter after "v=". Its replacement is again a base64 letter ("v=rmF9"
    // becomes "v=AmF9"), so the text still decodes and the test reaches the comparison of
    // signatures, not the refusal of a malformed one. The text must have at least three
    // characters.
    std::string text = serverFinal;
    text[2] = text[2] == 'A' ? 'B' : 'A';
    return text;
}

// What() of the SaslError that call throws; "" when it throws none.
template <typename Call>
std::string failureOf(Call call) {
    try {
        // Only SaslError is caught below. An exception of another type leaves the helper and fails
        // the test.
        call();
    } catch (const SaslError& error) {
        return error.what();
    }
    return "";
}

class ScramExample : public ::testing::TestWithParam<Exchange> {
protected:
    // gtest sets the parameter before it constructs the fixture, so GetParam() works in this
    // initializer. Each test gets a Scram of its own, not yet started.
    Scram testling{GetParam().hash, "user", "pencil", GetParam().clientNonce};
};

TEST_P(ScramExample, ReplaysTheExchangeByteForByte) {
    EXPECT_EQ(GetParam().clientFirst, testling.start());
    EXPECT_EQ(GetParam().clientFinal, testling.respond(GetParam().serverFirst));
    // succeed() reports a refusal by throwing, so an empty result means that the signature was
    // accepted.
    EXPECT_EQ("", failureOf([&] { testling.succeed(GetParam().serverFinal); }));
}

TEST_P(ScramExample, TakesTheSignatureAsALastChallenge) {
    testling.start();
    testling.respond(GetParam().serverFirst);
    EXPECT_EQ("", testling.respond(GetParam().serverFinal));
    // Empty success data passes here because the signature was accepted one step earlier. Without
    // that step the same call is refused, as RefusesASuccessWithoutSignature shows.
    EXPECT_EQ("", failureOf([&] { testling.succeed(""); }));
}

TEST_P(ScramExample, RefusesAWrongServerSignature) {
    testling.start();
    testling.respond(GetParam().serverFirst);
    EXPECT_EQ("the server's SCRAM signature does not match: it did not prove that it knows the password",
              failureOf([&] { testling.succeed(forged(GetParam().serverFinal)); }));

    // The forged signature now comes by the other route, as a challenge. This takes a second
    // Scram, since the first has already been through its refused success.
    Scram asChallenge(GetParam().hash, "user", "pencil", GetParam().clientNonce);
    asChallenge.start();
    asChallenge.respond(GetParam().serverFirst);
    EXPECT_NE("", failureOf([&] { asChallenge.respond(forged(GetParam().serverFinal)); }));
    // A signature that failed the check must not count as proof, so an empty success after it is
    // still refused.
    EXPECT_NE("", failureOf([&] { asChallenge.succeed(""); }));
}

TEST_P(ScramExample, RefusesASuccessWithoutSignature) {
    testling.start();
    testling.respond(GetParam().serverFirst);
    EXPECT_EQ("the server reported success without proving that it knows the password",
              failureOf([&] { testling.succeed(""); }));
}

// The two exchanges differ in their hash, so the fixture's tests run once with SHA-1 and once with
// SHA-256.
INSTANTIATE_TEST_SUITE_P(Examples, ScramExample, ::testing::Values(rfc5802, rfc7677),
                         [](const ::testing::TestParamInfo<Exchange>& test) { return test.param.name; });

TEST(Scram, NamesItsHash) {
    EXPECT_STREQ("SCRAM-SHA-1", Scram(ScramHash::Sha1, "u", "p", "n").name());
    EXPECT_STREQ("SCRAM-SHA-256", Scram(ScramHash::Sha256, "u", "p", "n").name());
}

TEST(Scram, EscapesEqualsAndCommaInTheUserName) {
    // In a SCRAM message the comma parts the attributes and the equals sign starts an escape. They
    // have to be replaced in one pass, or the equals sign first: the other way round, the comma's
    // "=2C" would turn into "=3D2C".
    Scram testling(ScramHash::Sha1, "a=b,c", "p", "nonce");
    EXPECT_EQ("n,,n=a=3Db=2Cc,r=nonce", testling.start());
}

TEST(Scram, RefusesMalformedServerFirstMessages) {
    // The client's nonce with the server's part, "3rfcNHYJY1ZVvWVs7j", added at its end.
    const std::string nonce = "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j";
    // Brings its own leading comma, so a case can append it to a nonce or leave it out.
    const std::string salt = ",s=QSXCR+Q6sek8bf92";
    struct Case {
        std::string message;
        std::string failure;
    };
    // The first three nonces fail in different ways: one differs from the client's in its last
    // letter (X for L), one is only a beginning of it, and one equals it. The salt
    // "QSXCR+Q6sek8bf9" has 15 letters, one short of whole groups of four. The counts 4095 and
    // 100001 lie just outside the range, and the long row of nines must be reported as too large,
    // not wrap around when it is read.
    for (const Case& c : {
             Case{"r=fyko+d2lbbFgONRv9qkxdawX3rfc" + salt + ",i=4096",
                  "the server's SCRAM nonce does not start with the client's: r=fyko+d2lbbFgONRv9qkxdawX3rfc" + salt +
                      ",i=4096"},
             Case{"r=fyko" + salt + ",i=4096",
                  "the server's SCRAM nonce does not start with the client's: r=fyko" + salt + ",i=4096"},
             Case{"r=fyko+d2lbbFgONRv9qkxdawL" + salt + ",i=4096",
                  "the server's SCRAM nonce adds nothing to the client's: r=fyko+d2lbbFgONRv9qkxdawL" + salt +
                      ",i=4096"},
             Case{nonce + "\x7f" + salt + ",i=4096",
                  "the server's SCRAM nonce is not printable: " + nonce + "\x7f" + salt + ",i=4096"},
             Case{nonce + ",i=4096", "SCRAM challenge without a salt: " + nonce + ",i=4096"},
             Case{nonce + ",s=QSXCR+Q6sek8bf9,i=4096",
                  "SCRAM salt is empty or not base64: " + nonce + ",s=QSXCR+Q6sek8bf9,i=4096"},
             Case{nonce + ",s=,i=4096", "SCRAM salt is empty or not base64: " + nonce + ",s=,i=4096"},
             Case{nonce + salt, "SCRAM challenge without an iteration count: " + nonce + salt},
             Case{nonce + salt + ",x=4096", "SCRAM challenge without an iteration count: " + nonce + salt + ",x=4096"},
             Case{nonce + salt + ",i=4095", "SCRAM iteration count 4095 is below 4096"},
             Case{nonce + salt + ",i=0", "SCRAM iteration count 0 is below 4096"},
             Case{nonce + salt + ",i=100001", "SCRAM iteration count 100001 is above the limit of 100000"},
             Case{nonce + salt + ",i=99999999999999999999999",
                  "SCRAM iteration count 99999999999999999999999 is above the limit of 100000"},
             Case{nonce + salt + ",i=-4096", "SCRAM iteration count is not a number: -4096"},
             Case{nonce + salt + ",i=4096x", "SCRAM iteration count is not a number: 4096x"},
             Case{nonce + salt + ",i=", "SCRAM iteration count is not a number: "},
             Case{"m=ext," + nonce + salt + ",i=4096",
                  "the server requires a SCRAM extension this client does not know"},
             Case{"s=QSXCR+Q6sek8bf92," + nonce + ",i=4096",
                  "SCRAM challenge without a nonce: s=QSXCR+Q6sek8bf92," + nonce + ",i=4096"},
             Case{"", "malformed SCRAM message from the server: "},
             Case{"garbage", "malformed SCRAM message from the server: garbage"},
             Case{nonce + salt + ",i=4096,", "malformed SCRAM message from the server: " + nonce + salt + ",i=4096,"},
             Case{nonce + ",," + salt, "malformed SCRAM message from the server: " + nonce + ",," + salt},
         }) {
        SCOPED_TRACE(c.message);
        // A new exchange for each case, so that no case depends on the state the one before it
        // left.
        Scram testling(ScramHash::Sha1, "user", "pencil", "fyko+d2lbbFgONRv9qkxdawL");
        testling.start();
        EXPECT_EQ(c.failure, failureOf([&] { testling.respond(c.message); }));
    }
}

// Besides its text a SaslError carries a kind and a condition. In these cases a broken message
// gives MalformedStream, a count out of range or an unknown extension gives NoSafeLogin, and a
// refusal or wrong signature after the proof gives AuthenticationRefused. The condition is filled
// only in the case where the server sends "e=".
TEST(Scram, EachRefusalNamesHowTheStreamEnds) {
    const std::string first = "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92";
    struct Case {
        std::string serverFirst;
        // Left empty in the cases where respond() already refuses, as succeed() is then not
        // reached.
        std::string serverFinal;
        corvane::Ending::Kind kind;
        std::string condition;
    };
    using Kind = corvane::Ending::Kind;
    for (const Case& c : {
             Case{"r=fyko+d2lbbFgONRv9qkxdawL,s=QSXCR+Q6sek8bf92,i=4096", "", Kind::MalformedStream, ""},
             Case{first + ",i=1", "", Kind::NoSafeLogin, ""},
             Case{first + ",i=100001", "", Kind::NoSafeLogin, ""},
             Case{"m=ext," + first + ",i=4096", "", Kind::NoSafeLogin, ""},
             Case{"garbage", "", Kind::MalformedStream, ""},
             Case{first + ",i=4096", "e=other-error", Kind::AuthenticationRefused, "other-error"},
             Case{first + ",i=4096", "v=", Kind::AuthenticationRefused, ""},
         }) {
        SCOPED_TRACE(c.serverFirst + " " + c.serverFinal);
        Scram testling(ScramHash::Sha1, "user", "pencil", "fyko+d2lbbFgONRv9qkxdawL");
        testling.start();
        try {
            testling.respond(c.serverFirst);
            testling.succeed(c.serverFinal);
            // Reached only when neither call throws. Without it such a case would pass in silence.
            ADD_FAILURE() << "no refusal";
        } catch (const SaslError& error) {
            EXPECT_EQ(c.kind, error.kind());
            EXPECT_EQ(c.condition, error.condition());
        }
    }
}

TEST(Scram, TakesExtensionsAfterTheIterationCountAndTheLimitsThemselves) {
    const std::string start = "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92";
    // An unknown attribute after the count is ignored, whereas "m=" before the nonce is refused.
    // The second message shows that the upper limit of 100000 is itself allowed.
    for (const std::string& message : {start + ",i=4096,x=extension", start + ",i=100000"}) {
        SCOPED_TRACE(message);
        Scram testling(ScramHash::Sha1, "user", "pencil", "fyko+d2lbbFgONRv9qkxdawL");
        testling.start();
        EXPECT_EQ("", failureOf([&] { testling.respond(message); }));
    }
}

TEST(Scram, RefusesMalformedServerFinalMessages) {
    struct Case {
        std::string message;
        std::string failure;
    };
    // The empty "v=" decodes to no bytes, so it counts as a signature that does not match, not as
    // a malformed one. "x=" has the form of an attribute but is neither a signature nor an error,
    // while "rubbish" is no attribute at all.
    for (const Case& c : {
             Case{"e=invalid-proof", "the server refused the SCRAM proof: invalid-proof"},
             Case{"v=not base64", "malformed SCRAM server signature: v=not base64"},
             Case{"x=rmF9pqV8S7suAoZWja4dJRkFsKQ=", "malformed SCRAM server signature: x=rmF9pqV8S7suAoZWja4dJRkFsKQ="},
             Case{"v=", "the server's SCRAM signature does not match: it did not prove that it knows the password"},
             Case{"rubbish", "malformed SCRAM message from the server: rubbish"},
         }) {
        SCOPED_TRACE(c.message);
        Scram testling(ScramHash::Sha1, "user", "pencil", rfc5802.clientNonce);
        testling.start();
        // Called without failureOf(), so a refusal of this good challenge would fail the test and
        // not be taken for the expected one.
        testling.respond(rfc5802.serverFirst);
        EXPECT_EQ(c.failure, failureOf([&] { testling.succeed(c.message); }));
    }
}

TEST(Scram, RefusesMessagesOutOfOrder) {
    Scram testling(ScramHash::Sha1, "user", "pencil", rfc5802.clientNonce);
    // A call out of turn is refused but does not spoil the exchange: after four such refusals the
    // same object still takes both server messages below.
    EXPECT_EQ("unexpected SCRAM challenge from the server", failureOf([&] { testling.respond(rfc5802.serverFirst); }));
    // Even the right signature is refused as long as no proof has been sent.
    EXPECT_EQ("the server reported success too early", failureOf([&] { testling.succeed(rfc5802.serverFinal); }));
    testling.start();
    EXPECT_EQ("SCRAM exchange started twice", failureOf([&] { testling.start(); }));
    EXPECT_EQ("the server reported success too early", failureOf([&] { testling.succeed(""); }));
    testling.respond(rfc5802.serverFirst);
    testling.respond(rfc5802.serverFinal);
    // The signature was already taken, so the same message is out of turn when it comes again.
    EXPECT_EQ("unexpected SCRAM challenge from the server", failureOf([&] { testling.respond(rfc5802.serverFinal); }));
}

}  // namespace
