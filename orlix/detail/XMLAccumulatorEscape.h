#pragma once

// The appending forms of escaping that every serialisation shares; internal
// to the library, so the hot path writes straight into the output text
// instead of building a temporary escaped copy of every value and text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace orlix::detail {

// Appends the len bytes at data to out by the rules of orlix::escape: the
// five markup bytes as entity references, whatever XML 1.0 does not allow as
// U+FFFD.
void appendEscaped(std::string& out, const char* data, std::size_t len);

inline void appendEscaped(std::string& out, const std::string& text) { appendEscaped(out, text.data(), text.size()); }

// Word-at-a-time tests: whether any of eight bytes is of a kind, without
// looking at them one by one.
namespace word {

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

inline std::uint64_t load(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// The 1 to 7 bytes at p as one word for tests that need not know where in
// the word a byte is: two overlapping halves, or the first, middle and last
// byte among letters that no test picks out.
inline std::uint64_t loadShort(const char* p, std::size_t n) {
    if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + n - 4, 4);
        return head | std::uint64_t{tail} << 32;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return ((ones * 'a') & ~std::uint64_t{0xffffff}) | b[0] | std::uint64_t{b[n / 2]} << 8 |
           std::uint64_t{b[n - 1]} << 16;
}

// Non-zero when a byte of word is below 0x20 (a control character) or above
// 0x7f (part of a multi-byte sequence): the bytes that must be checked
// against what XML allows. Printable ASCII and DEL give zero.
inline std::uint64_t nonPrintable(std::uint64_t word) { return ((word - ones * 0x20) | word) & highs; }

// Whether the len bytes at p are all printable ASCII (or DEL).
inline bool printable(const char* p, std::size_t len) {
    if (len < 8) return len == 0 || !nonPrintable(loadShort(p, len));
    std::uint64_t found = nonPrintable(load(p + len - 8));
    for (std::size_t i = 0; i + 8 < len; i += 8) found |= nonPrintable(load(p + i));
    return !found;
}

}  // namespace word

// appendName for a name that is not all printable ASCII.
void appendCheckedName(std::string& out, const std::string& name);

// Appends an element or attribute name: markup bytes as they are (names are
// not escaped), whatever XML 1.0 does not allow as U+FFFD, as in texts.
inline void appendName(std::string& out, const std::string& name) {
    if (word::printable(name.data(), name.size()))
        out += name;
    else
        appendCheckedName(out, name);
}

// Appends " name='value'" with the value escaped.
inline void appendAttribute(std::string& out, const std::string& name, const std::string& value) {
    out += ' ';
    appendName(out, name);
    out += "='";
    appendEscaped(out, value);
    out += '\'';
}

}  // namespace orlix::detail
