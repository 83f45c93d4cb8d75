/*
 * Compares sha1Hex with known digests and pins down who owns its result: the pointer leads to a
 * buffer of the calling thread, which that thread's next call overwrites.
 */
#include <vastel/detail/sha1.h>

#include <gtest/gtest.h>

#include "support/CaseName.h"

#include <string>
#include <thread>

namespace {

struct DigestCase {
    std::string text;
    const char* digest;
};

// SHA-1 padding takes at least nine bytes, a marker and an eight-byte length: 55 + 9 = 64 fits one
// block, while 56 + 9 = 65 needs a second. Lengths 64 and 128 end exactly on a border, so the
// padding fills a block of its own.
class Sha1Hex : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Sha1Hex, GivesStandardDigest) { EXPECT_STREQ(GetParam().digest, vastel::sha1Hex(GetParam().text.c_str())); }

// Starts at 1 because the text is passed as a C string, which a zero byte would end. The values
// from 128 up also exercise bytes that are negative where char is signed.
std::string allBytes() {
    std::string text;
    for (int byte = 1; byte < 256; ++byte) text += static_cast<char>(byte);
    return text;
}

// Lengths around the block borders decide whether the completion needs an
// extra block.
INSTANTIATE_TEST_SUITE_P(Cases, Sha1Hex,
                         ::testing::Values(DigestCase{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                                           DigestCase{"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
                                           DigestCase{std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
                                           DigestCase{std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
                                           DigestCase{std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
                                           DigestCase{std::string(128, 'a'),
                                                      "ad5b3fdbcb526778c2839d2f151ea753995e26a0"},
                                           DigestCase{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                                                      "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
                                           DigestCase{allBytes(), "8760d3807fb0c8ce8fd426f4cf72632edf8789f6"}),
                         test::nameBy(&DigestCase::digest));

TEST(Sha1HexBuffer, NextCallOverwritesResult) {
    const char* first = vastel::sha1Hex("abc");
    const char* second = vastel::sha1Hex("");
    // This compares the addresses, not the texts.
    EXPECT_EQ(first, second);
    EXPECT_STREQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", first);
}

TEST(Sha1HexBuffer, EachThreadHasItsOwnResult) {
    const char* mine = vastel::sha1Hex("abc");
    const char* theirs = nullptr;
    std::thread([&theirs] { theirs = vastel::sha1Hex(""); }).join();
    // The other thread's buffer may be gone after join(), so its pointer is only compared and
    // never read through.
    EXPECT_NE(mine, theirs);
    EXPECT_STREQ("a9993e364706816aba3e25717850c26c9cd0d89d", mine);
}

}  // namespace
