#include <vastel/CaseInsensitiveCmp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vastel {

namespace {

// Not std::tolower: the mapping must not follow the locale.
unsigned char lowerAscii(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// The offset of the first byte in memory order at which two unequal words
// differ, where the compiler can tell it from their bits; 0 elsewhere, which
// leaves the bytes to the loop that follows.
std::size_t firstDifference(std::uint64_t x, std::uint64_t y) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return static_cast<std::size_t>(__builtin_ctzll(x ^ y)) / 8;
#elif defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return static_cast<std::size_t>(__builtin_clzll(x ^ y)) / 8;
#else
    (void)x, (void)y;
    return 0;
#endif
}

// Equal bytes are equal in any case, so only the first pair that differs
// exactly needs lowering. The keys of one map share long prefixes and a key
// that is found is walked whole, so equal runs are skipped a word at a time,
// and the byte walk starts where the words first differ. Both members have it
// inlined rather than one calling the other, which would go through the
// library's exported symbol, and a map's look-up calls it at every level.
inline bool before(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= common; i += sizeof(std::uint64_t)) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, sizeof x);
        std::memcpy(&y, b.data() + i, sizeof y);
        if (x != y) {
            i += firstDifference(x, y);
            break;
        }
    }
    for (; i < common; ++i) {
        if (a[i] == b[i]) continue;
        unsigned char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

}  // namespace

bool CaseInsensitiveCmp::operator()(const std::string& a, const std::string& b) const { return before(a, b); }

bool CaseInsensitiveCmp::less(std::string_view a, std::string_view b) { return before(a, b); }

}  // namespace vastel
