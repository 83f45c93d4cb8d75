#include <orlix/XMLAccumulator.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <orlix/Node.h>
#include <orlix/detail/XMLAccumulatorEscape.h>

namespace orlix {

void XMLAccumulator::operator()(const Node* node) { node->accumulate(*this); }

void XMLAccumulator::operator()(std::pair<const std::string, std::string> attribute) {
    detail::appendAttribute(target, attribute.first, attribute.second);
}

namespace {

struct Entity {
    const char* spelling;  // null for a byte that is written as it is
    std::size_t length;
};

// Indexed by byte, so the scan costs one load per byte.
constexpr std::array<Entity, 256> entityTable() {
    std::array<Entity, 256> table{};
    table[static_cast<unsigned char>('"')] = {"&quot;", 6};
    table[static_cast<unsigned char>('&')] = {"&amp;", 5};
    table[static_cast<unsigned char>('\'')] = {"&apos;", 6};
    table[static_cast<unsigned char>('<')] = {"&lt;", 4};
    table[static_cast<unsigned char>('>')] = {"&gt;", 4};
    return table;
}

constexpr std::array<Entity, 256> entities = entityTable();

const Entity& entityFor(char c) { return entities[static_cast<unsigned char>(c)]; }

struct Reference {
    const char* spelling;  // the bytes after the ampersand, semicolon included
    std::size_t length;
    char character;
};

const Reference references[] = {
    {"amp;", 4, '&'}, {"quot;", 5, '"'}, {"apos;", 5, '\''}, {"lt;", 3, '<'}, {"gt;", 3, '>'},
};

}  // namespace

namespace detail {

namespace {

// Whether any of the eight bytes in word is one of the five markup bytes.
// A byte is zero after the xor exactly where it matched; or-ing in one bit
// first lets one test cover & with ' and < with >.
bool holdsMarkup(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    auto anyZeroByte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    return anyZeroByte(word ^ (ones * '"')) | anyZeroByte((word | ones) ^ (ones * '\'')) |
           anyZeroByte((word | (ones * 2)) ^ (ones * '>'));
}

}  // namespace

// Skips plain text eight bytes at a time and copies each run of plain bytes
// in one append.
void appendEscaped(std::string& out, const char* data, std::size_t len) {
    std::size_t plainStart = 0;
    std::size_t i = 0;
    while (i < len) {
        for (std::uint64_t word; i + 8 <= len; i += 8) {
            std::memcpy(&word, data + i, 8);
            if (holdsMarkup(word)) break;
        }
        for (std::size_t blockEnd = std::min(len, i + 8); i < blockEnd; ++i) {
            const Entity& entity = entityFor(data[i]);
            if (!entity.spelling) continue;
            out.append(data + plainStart, i - plainStart);
            out.append(entity.spelling, entity.length);
            plainStart = i + 1;
        }
    }
    out.append(data + plainStart, len - plainStart);
}

}  // namespace detail

std::string escape(const std::string& s) {
    std::size_t extra = 0;
    for (char c : s) {
        const Entity& entity = entityFor(c);
        if (entity.spelling) extra += entity.length - 1;
    }
    if (extra == 0) return s;

    std::string out;
    out.reserve(s.size() + extra);
    detail::appendEscaped(out, s);
    return out;
}

void unescape(const char* src, std::size_t len, std::string& dest, bool append) {
    if (!append) dest.clear();
    dest.reserve(dest.size() + len);
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (src[i] != '&') continue;
        for (const Reference& ref : references) {
            if (len - i - 1 >= ref.length && std::memcmp(src + i + 1, ref.spelling, ref.length) == 0) {
                dest.append(src + plainStart, i - plainStart);
                dest += ref.character;
                i += ref.length;
                plainStart = i + 1;
                break;
            }
        }
    }
    dest.append(src + plainStart, len - plainStart);
}

}  // namespace orlix
