#include <orlix/XMLAccumulator.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <orlix/Node.h>
#include <orlix/detail/XMLAccumulatorEscape.h>

namespace orlix {

void XMLAccumulator::operator()(const Node* node) { node->accumulate(*this); }

void XMLAccumulator::operator()(const std::pair<const std::string, std::string>& attribute) {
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

using word::highs;
using word::ones;

// Whether any of the eight bytes in word is one of the five markup bytes.
// A byte is zero after the xor exactly where it matched; or-ing in one bit
// first lets one test cover & with ' and < with >.
inline bool holdsMarkup(std::uint64_t word) {
    auto anyZeroByte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    return anyZeroByte(word ^ (ones * '"')) | anyZeroByte((word | ones) ^ (ones * '\'')) |
           anyZeroByte((word | (ones * 2)) ^ (ones * '>'));
}

// The control characters XML 1.0 allows.
bool allowedControl(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

constexpr char replacement[] = "\xef\xbf\xbd";  // U+FFFD
constexpr std::size_t replacementLength = sizeof replacement - 1;

struct Sequence {
    std::size_t length;
    bool allowed;  // well-formed and a character XML allows
};

// The multi-byte sequence that starts at p, with avail bytes left. A
// well-formed sequence is read whole; an ill-formed one is as long as its
// maximal subpart (the lead byte and the continuation bytes that could still
// have begun a well-formed sequence), which Unicode recommends replacing by
// one U+FFFD: a stray continuation byte or an invalid lead byte on its own,
// a truncated sequence as far as it goes. The ranges of the second byte are
// what rule out overlong forms, UTF-16 surrogates and values above U+10FFFF.
Sequence readSequence(const unsigned char* p, std::size_t avail) {
    const unsigned char lead = p[0];
    std::size_t need;
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        need = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        need = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        need = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return {1, false};
    }
    std::size_t length = 1;
    for (; length < need && length < avail; ++length) {
        if (p[length] < low || p[length] > high) break;
        low = 0x80;
        high = 0xbf;
    }
    if (length < need) return {length, false};
    // U+FFFE and U+FFFF are well-formed but no XML characters.
    const bool nonCharacter = lead == 0xef && p[1] == 0xbf && p[2] >= 0xbe;
    return {need, !nonCharacter};
}

template <bool escapeMarkup>
bool needsCare(std::uint64_t bytes) {
    return word::nonPrintable(bytes) || (escapeMarkup && holdsMarkup(bytes));
}

// The shared loop of texts (escapeMarkup) and names. Bytes that need no care
// are skipped a word at a time, the short rest of a text in one more test;
// each run of bytes that stay as they are is copied in one append.
template <bool escapeMarkup>
void appendChecked(std::string& out, const char* data, std::size_t len) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t plainStart = 0;
    auto writeInstead = [&](std::size_t at, std::size_t length, const char* spelling, std::size_t spellingLength) {
        out.append(data + plainStart, at - plainStart);
        out.append(spelling, spellingLength);
        plainStart = at + length;
    };
    std::size_t i = 0;
    while (i < len) {
        while (i + 8 <= len && !needsCare<escapeMarkup>(word::load(data + i))) i += 8;
        const std::size_t rest = len - i;
        if (rest == 0 || (rest < 8 && !needsCare<escapeMarkup>(word::loadShort(data + i, rest)))) break;
        // A multi-byte sequence may carry i past the end of the block.
        for (std::size_t blockEnd = std::min(len, i + 8); i < blockEnd;) {
            const unsigned char c = bytes[i];
            if (c >= 0x80) {
                const Sequence sequence = readSequence(bytes + i, len - i);
                if (!sequence.allowed) writeInstead(i, sequence.length, replacement, replacementLength);
                i += sequence.length;
                continue;
            }
            if (c < 0x20 && !allowedControl(c)) {
                writeInstead(i, 1, replacement, replacementLength);
            } else if (escapeMarkup) {
                const Entity& entity = entityFor(static_cast<char>(c));
                if (entity.spelling) writeInstead(i, 1, entity.spelling, entity.length);
            }
            ++i;
        }
    }
    out.append(data + plainStart, len - plainStart);
}

}  // namespace

void appendEscaped(std::string& out, const char* data, std::size_t len) { appendChecked<true>(out, data, len); }

void appendCheckedName(std::string& out, const std::string& name) {
    appendChecked<false>(out, name.data(), name.size());
}

}  // namespace detail

std::string escape(const std::string& s) {
    std::string out;
    // Exact for the common text that needs nothing; others grow.
    out.reserve(s.size());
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
