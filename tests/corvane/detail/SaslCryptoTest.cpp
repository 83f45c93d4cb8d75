/*
 * Checks the building blocks of SASL login against published vectors: the hashes, HMAC, PBKDF2,
 * base64, the comparison of byte strings and the client nonce. Digests come back as raw bytes, so
 * hex() turns them into text that can be compared and read in a failure. The base64 tests cover
 * both directions and the refusal of other spellings. The nonce test swaps the source that
 * clientNonce() draws from, which is shared state, and has to put it back before it ends.
 */
#include <corvane/detail/SaslCrypto.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using corvane::detail::ScramHash;

namespace {

std::string hex(const std::string& bytes) {
    std::string text;
    // Two digits and the terminating zero that snprintf writes.
    char digits[3];
    // The bytes must be unsigned: a negative char would be widened with its sign and print as
    // "ffffff..." instead of two digits.
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

}  // namespace

TEST(SaslCrypto, HashAndHmacGiveTheStandardValues) {
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", hex(corvane::detail::hashOf(ScramHash::Sha1, "abc")));
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
              hex(corvane::detail::hashOf(ScramHash::Sha256, "abc")));
    // RFC 2202 and RFC 4231, test case 2 of each.
    EXPECT_EQ("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
              hex(corvane::detail::hmacOf(ScramHash::Sha1, "Jefe", "what do ya want for nothing?")));
    EXPECT_EQ("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
              hex(corvane::detail::hmacOf(ScramHash::Sha256, "Jefe", "what do ya want for nothing?")));
}

TEST(SaslCrypto, Pbkdf2MatchesRfc6070AndItsSha256Counterparts) {
    // pbkdf2() takes no key length and returns as many bytes as the hash has, 20 or 32. The
    // long-password key is therefore the first 20 of the 25 bytes in the RFC.
    struct Case {
        ScramHash hash;
        const char* password;
        const char* salt;
        int iterations;
        const char* key;
    };
    for (const Case& c : {
             Case{ScramHash::Sha1, "password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
             Case{ScramHash::Sha1, "password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
             Case{ScramHash::Sha1, "password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
             Case{ScramHash::Sha1, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
                  "3d2eec4fe41c849b80c8d83662c0e44a8b291a96"},
             Case{ScramHash::Sha256, "password", "salt", 1,
                  "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
             Case{ScramHash::Sha256, "password", "salt", 2,
                  "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
             Case{ScramHash::Sha256, "password", "salt", 4096,
                  "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
         }) {
        SCOPED_TRACE(std::string(c.password) + " " + std::to_string(c.iterations));
        EXPECT_EQ(c.key, hex(corvane::detail::pbkdf2(c.hash, c.password, c.salt, c.iterations)));
    }
}

TEST(SaslCrypto, Base64RoundTripsTheRfc4648Vectors) {
    struct Case {
        const char* bytes;
        const char* text;
    };
    for (const Case& c :
         {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"}, Case{"foob", "Zm9vYg=="},
          Case{"fooba", "Zm9vYmE="}, Case{"foobar", "Zm9vYmFy"}, Case{"n,,", "biws"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, corvane::detail::encodeBase64(c.bytes));
        // Filled beforehand to show that decoding replaces the old content instead of appending to
        // it, also when the result is empty.
        std::string decoded = "left over";
        EXPECT_TRUE(corvane::detail::decodeBase64(c.text, decoded));
        EXPECT_EQ(c.bytes, decoded);
    }
    // The length is given because the first byte is zero.
    std::string binary("\0\xff\x80z", 4);
    std::string decoded;
    EXPECT_TRUE(corvane::detail::decodeBase64(corvane::detail::encodeBase64(binary), decoded));
    EXPECT_EQ(binary, decoded);
}

TEST(SaslCrypto, Base64RefusesAnythingButThePaddedForm) {
    // Covers too little and too much padding, "=" before the end, the URL alphabet's "-" and "_",
    // and white space, including a trailing line break.
    for (const char* text : {"Zg", "Zg=", "Zm9", "Z===", "====", "Zg=a", "Zm9v====", "Zm9v\n", " Zm9v", "Zm 9v", "Zm9-",
                             "Zm9_", "Zm9v\r\n", "Zm=v"}) {
        SCOPED_TRACE(text);
        std::string decoded;
        EXPECT_FALSE(corvane::detail::decodeBase64(text, decoded));
    }
}

TEST(SaslCrypto, SameBytesComparesWholeStrings) {
    EXPECT_TRUE(corvane::detail::sameBytes("", ""));
    EXPECT_TRUE(corvane::detail::sameBytes(std::string("a\0b", 3), std::string("a\0b", 3)));
    // The strings differ only after the zero byte, where a comparison of C strings would have
    // stopped.
    EXPECT_FALSE(corvane::detail::sameBytes(std::string("a\0b", 3), std::string("a\0c", 3)));
    EXPECT_FALSE(corvane::detail::sameBytes("abc", "ab"));
    EXPECT_FALSE(corvane::detail::sameBytes("", "a"));
}

TEST(SaslCrypto, ClientNoncesAreFreshBase64UnlessReplaced) {
    const std::string first = corvane::detail::clientNonce();
    const std::string second = corvane::detail::clientNonce();
    EXPECT_EQ(32u, first.size());
    EXPECT_NE(first, second);
    std::string bytes;
    EXPECT_TRUE(corvane::detail::decodeBase64(first, bytes));
    // A comma separates the attributes of a SCRAM message, so one in the nonce would cut it short.
    EXPECT_EQ(std::string::npos, first.find(','));

    auto fixed = [] { return std::string("fixed"); };
    // The replacement holds for later calls of clientNonce() too, so the former source is kept and
    // restored below; other tests would otherwise get "fixed".
    corvane::detail::NonceSource previous = corvane::detail::replaceNonceSource(fixed);
    EXPECT_EQ("fixed", corvane::detail::clientNonce());
    // The plus turns the lambda into a function pointer, which can be compared with the source
    // handed back.
    EXPECT_EQ(+fixed, corvane::detail::replaceNonceSource(previous));
    EXPECT_EQ(32u, corvane::detail::clientNonce().size());
    // A null source means the built-in one.
    corvane::detail::replaceNonceSource(nullptr);
    EXPECT_EQ(32u, corvane::detail::clientNonce().size());
}
