/*
 * Turns the resumable state of a stream into text and back. Saving writes a version header, then
 * the fields in a fixed order, then the stanza count and the stanzas; restoring walks the same
 * order with a reader that consumes its view from the front. Writers and reader must therefore
 * change together, along with the version in the header. Parsed values gather in a separate state
 * that replaces the current one only after the whole text has been accepted.
 */
#include <corvane/StreamManagement.h>

#include <charconv>
#include <string_view>

namespace corvane {

const char* const StreamManagement::xmlns = "urn:xmpp:sm:3";

namespace {

// The first line of a saved state; the number is the format's version.
constexpr std::string_view savedHeader = "corvane stream management 1\n";

// Writes "name value\n".
void writeNumber(std::string& out, const char* name, std::uint64_t value) {
    out += name;
    out += ' ';
    out += std::to_string(value);
    out += '\n';
}

// Writes "[name ]length text\n": texts carry their length, since a stanza or
// an id may hold line ends or any other byte.
void writeText(std::string& out, const char* name, const std::string& text) {
    if (*name) {
        out += name;
        out += ' ';
    }
    out += std::to_string(text.size());
    out += ' ';
    out += text;
    out += '\n';
}

// Reads what the writers above wrote, strictly: any difference fails.
class SavedReader {
public:
    explicit SavedReader(std::string_view saved) : rest(saved) {}

    // Consumes the expected text only on a match. substr clamps to what is left, so a shorter
    // remainder compares unequal instead of being overrun.
    bool literal(std::string_view expected) {
        if (rest.substr(0, expected.size()) != expected) return false;
        rest.remove_prefix(expected.size());
        return true;
    }
    bool name(const char* expected) { return literal(expected) && literal(" "); }
    // from_chars on an unsigned type takes no sign or leading blank and reports overflow as an
    // error. The end character must follow the digits directly and is consumed with them.
    bool number(std::uint64_t& value, char end) {
        const char* first = rest.data();
        const char* last = first + rest.size();
        auto [at, error] = std::from_chars(first, last, value);
        if (error != std::errc() || at == first || at == last || *at != end) return false;
        rest.remove_prefix(static_cast<std::size_t>(at - first) + 1);
        return true;
    }
    bool numberLine(const char* field, std::uint64_t& value, std::uint64_t max) {
        return name(field) && number(value, '\n') && value <= max;
    }
    bool text(std::string& value) {
        std::uint64_t length = 0;
        // The length must leave room for the closing line end, which also keeps the index in
        // bounds: for "3 abc\n" the rest is "abc\n", and 3 < 4 passes.
        if (!number(length, ' ') || length >= rest.size() || rest[length] != '\n') return false;
        value.assign(rest.data(), length);
        rest.remove_prefix(length + 1);
        return true;
    }
    bool atEnd() const { return rest.empty(); }

private:
    std::string_view rest;
};

constexpr std::uint64_t maxCount = UINT32_MAX;

}  // namespace

std::uint32_t StreamManagement::State::sent() const {
    // Unsigned addition wraps as the counters do: 4294967295 acknowledged plus 2 waiting gives 1.
    return acknowledged + static_cast<std::uint32_t>(unacknowledged.size());
}

std::string StreamManagement::State::save() const {
    std::string out(savedHeader);
    writeText(out, "id", id);
    writeText(out, "jid", jid);
    writeText(out, "location", location);
    writeNumber(out, "resumable", resumable ? 1 : 0);
    writeNumber(out, "max", maxSeconds);
    writeNumber(out, "handled", handled);
    writeNumber(out, "acknowledged", acknowledged);
    writeNumber(out, "stanzas", unacknowledged.size());
    for (const std::string& stanza : unacknowledged) writeText(out, "", stanza);
    return out;
}

bool StreamManagement::State::restore(const std::string& saved) {
    State read;
    SavedReader in(saved);
    std::uint64_t flag = 0, max = 0, handledCount = 0, acknowledgedCount = 0, stanzas = 0;
    // && runs left to right and stops at the first failure, so this order has to mirror save().
    bool ok = in.literal(savedHeader) && in.name("id") && in.text(read.id) && in.name("jid") && in.text(read.jid) &&
              in.name("location") && in.text(read.location) && in.numberLine("resumable", flag, 1) &&
              in.numberLine("max", max, maxCount) && in.numberLine("handled", handledCount, maxCount) &&
              in.numberLine("acknowledged", acknowledgedCount, maxCount) && in.numberLine("stanzas", stanzas, maxCount);
    // The count reserves nothing; one larger than the stanzas present fails at the first missing
    // text.
    for (std::uint64_t i = 0; ok && i < stanzas; ++i) {
        std::string stanza;
        ok = in.text(stanza);
        if (ok) read.unacknowledged.push_back(std::move(stanza));
    }
    if (!ok || !in.atEnd()) {
        *this = State();
        return false;
    }
    // The limits checked while reading make these narrowing casts lossless.
    read.resumable = flag == 1;
    read.maxSeconds = static_cast<std::uint32_t>(max);
    read.handled = static_cast<std::uint32_t>(handledCount);
    read.acknowledged = static_cast<std::uint32_t>(acknowledgedCount);
    *this = std::move(read);
    return true;
}

}  // namespace corvane
