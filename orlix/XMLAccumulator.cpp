#include <orlix/XMLAccumulator.h>

#include <cstring>

#include <orlix/Node.h>

namespace orlix {

void XMLAccumulator::operator()(const Node* node) { node->accumulate(*this); }

void XMLAccumulator::operator()(std::pair<const std::string, std::string> attribute) {
    target += ' ';
    target += attribute.first;
    target += "='";
    target += escape(attribute.second);
    target += '\'';
}

namespace {

const char* entityFor(char c) {
    switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
    }
}

struct Reference {
    const char* spelling;  // the bytes after the ampersand, semicolon included
    std::size_t length;
    char character;
};

const Reference references[] = {
    {"amp;", 4, '&'}, {"quot;", 5, '"'}, {"apos;", 5, '\''}, {"lt;", 3, '<'}, {"gt;", 3, '>'},
};

}  // namespace

std::string escape(const std::string& s) {
    std::size_t extra = 0;
    for (char c : s)
        if (const char* entity = entityFor(c)) extra += std::strlen(entity) - 1;
    if (extra == 0) return s;

    std::string out;
    out.reserve(s.size() + extra);
    for (char c : s) {
        if (const char* entity = entityFor(c))
            out += entity;
        else
            out += c;
    }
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
