/*
 * Rebuilds a quoted attribute value from its raw bytes, so that it can be compared with a known
 * text however it was spelled. start() clears the state; add() takes the bytes one by one and
 * gathers a reference apart from the value until its ';', when resolve() turns it into text or
 * marks the value as unsure. mayRead() is asked at the closing quote and answers from what has
 * gathered since start().
 */
#include <corvane/TraceMask.h>

#include <cstdlib>

// How the mask reads an attribute value, as the parser would.

namespace corvane {

namespace {

// Longer than any reference that can stand for one character: "#x10FFFF".
constexpr std::size_t longestReference = 8;

// Expects a code point up to 0x10FFFF, which resolve() checks before calling. 0xE9 takes the
// two-byte form: 0xE9 >> 6 is 3 and the low six bits are 0x29, giving C3 A9.
std::string utf8(unsigned long code) {
    std::string bytes;
    if (code < 0x80) {
        bytes += static_cast<char>(code);
    } else if (code < 0x800) {
        bytes += static_cast<char>(0xC0 | (code >> 6));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        bytes += static_cast<char>(0xE0 | (code >> 12));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (code >> 18));
        bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
    return bytes;
}

bool isDigit(char c, bool hex) {
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

}  // namespace

void TraceMask::ValueReader::start(std::size_t keep) {
    value.clear();
    kept = keep;
    tooLong = unsure = inReference = false;
    reference.clear();
}

void TraceMask::ValueReader::append(const std::string& bytes) {
    // A piece that does not fit is dropped whole, and tooLong stays set until start(), so a
    // shorter piece added later cannot bring back a match.
    if (value.size() + bytes.size() > kept)
        tooLong = true;
    else
        value += bytes;
}

void TraceMask::ValueReader::add(char c) {
    if (!inReference) {
        if (c == '&') {
            inReference = true;
            reference.clear();
        } else {
            // The parser turns each white space character of the value into a space.
            append(std::string(1, c == '\t' || c == '\n' || c == '\r' ? ' ' : c));
        }
        return;
    }
    if (c == ';') {
        inReference = false;
        resolve();
        return;
    }
    const bool number = !reference.empty() && reference[0] == '#';
    const bool zeroes = reference == "#" || reference == "#x";
    // Leading zeros are skipped so that padding cannot use up the length limit: "&#x0075;" is kept
    // as "#x75".
    if (number && zeroes && c == '0') return;
    // One character beyond the limit is kept, so that resolve() sees a size of 9 and refuses the
    // reference instead of reading a cut-off number.
    if (reference.size() < longestReference + 1) reference += c;
}

void TraceMask::ValueReader::resolve() {
    static const struct {
        const char* name;
        const char* text;
    } predefined[] = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"apos", "'"}, {"quot", "\""}};
    for (const auto& entity : predefined) {
        if (reference == entity.name) {
            append(entity.text);
            return;
        }
    }
    const bool hex = reference.size() > 1 && reference[1] == 'x';
    const std::size_t digitsFrom = hex ? 2 : 1;
    bool number = !reference.empty() && reference[0] == '#' && reference.size() > digitsFrom &&
                  reference.size() <= longestReference;
    // strtoul would skip blanks, accept a sign and stop at a stray character, so the digits are
    // checked before it runs.
    for (std::size_t i = digitsFrom; number && i < reference.size(); ++i) number = isDigit(reference[i], hex);
    const unsigned long code = number ? std::strtoul(reference.c_str() + digitsFrom, nullptr, hex ? 16 : 10) : 0;
    if (!number || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        // An entity of a document type, or a reference the parser refuses.
        unsure = true;
        return;
    }
    append(utf8(code));
}

bool TraceMask::ValueReader::mayRead(const std::string& text) const {
    // An unfinished reference at the closing quote is malformed.
    if (unsure || inReference) return true;
    return !tooLong && value == text;
}

}  // namespace corvane
