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

// Equal bytes are equal in any case, so only the first pair that differs
// exactly needs lowering. The keys of one map share long prefixes and a key
// that is found is walked whole, so equal runs are skipped a word at a time
// (a word is only tested for equality, which holds in any byte order). Both
// members call it here rather than one the other, which would go through the
// library's exported symbol.
bool before(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= common; i += sizeof(std::uint64_t)) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, sizeof x);
        std::memcpy(&y, b.data() + i, sizeof y);
        if (x != y) break;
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
