#include <orlix/XMLAccumulator.h>

#include <array>
#include <cstring>

#include <orlix/Node.h>
#include <orlix/XMLAccumulatorEscape.h>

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

// Copies runs of plain bytes in one append each.
void appendEscaped(std::string& out, const char* data, std::size_t len) {
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const Entity& entity = entityFor(data[i]);
        if (!entity.spelling) continue;
        out.append(data + plainStart, i - plainStart);
        out.append(entity.spelling, entity.length);
        plainStart = i + 1;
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
