/*
 * Computes SHA-1 in plain C++ and returns it as 40 lowercase hexadecimal digits in a buffer that
 * the calling thread's next call overwrites. sha1Hex passes the full 64-byte blocks of the text to
 * processBlock, then one or two completed blocks built in a local array. The five state words
 * carry the result from block to block, so the blocks must go in text order.
 */
#include <vastel/sha1.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// bits must lie between 1 and 31: a shift by 32 is undefined.
std::uint32_t rotateLeft(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

void processBlock(std::uint32_t state[5], const unsigned char block[64]) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<std::uint32_t>(block[4 * i]) << 24 | static_cast<std::uint32_t>(block[4 * i + 1]) << 16 |
               static_cast<std::uint32_t>(block[4 * i + 2]) << 8 | static_cast<std::uint32_t>(block[4 * i + 3]);
    for (int i = 16; i < 80; ++i) w[i] = rotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5a827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ed9eba1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdc;
        } else {
            f = b ^ c ^ d;
            k = 0xca62c1d6;
        }
        // Unsigned sums wrap modulo 2^32, as the algorithm requires.
        std::uint32_t next = rotateLeft(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotateLeft(b, 30);
        b = a;
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

}  // namespace

const char* sha1Hex(const char* text) {
    std::uint32_t state[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    const auto* data = reinterpret_cast<const unsigned char*>(text);
    std::size_t length = std::strlen(text);

    std::size_t done = 0;
    // done never passes length, so the unsigned difference cannot wrap. For 128 bytes this runs
    // twice and leaves a rest of 0.
    for (; length - done >= 64; done += 64) processBlock(state, data + done);

    // Completion: the rest, a single 1 bit, zeros, and the length in bits as a
    // 64-bit big-endian number. When the rest leaves no room for the length
    // (more than 55 bytes), the completion spills into one more block.
    unsigned char tail[128] = {};
    std::size_t rest = length - done;
    std::memcpy(tail, data + done, rest);
    tail[rest] = 0x80;
    std::size_t tailLength = rest < 56 ? 64 : 128;
    std::uint64_t bits = static_cast<std::uint64_t>(length) * 8;
    // Lowest byte last: "abc" has 24 bits, so tail[63] becomes 0x18.
    for (int i = 0; i < 8; ++i) tail[tailLength - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    for (std::size_t offset = 0; offset < tailLength; offset += 64) processBlock(state, tail + offset);

    thread_local char result[41];
    // The size 9 covers eight digits and a NUL, which the next word overwrites; the last NUL lands
    // in result[40].
    for (int i = 0; i < 5; ++i) std::snprintf(result + 8 * i, 9, "%08x", static_cast<unsigned int>(state[i]));
    return result;
}
