/*
 * Writes a synthetic XMPP stream as text and cuts it into pieces. One Writer, seeded from the
 * shape, makes the stanzas one after another, and each choice draws from its single Random, so
 * adding, dropping or moving a draw changes everything written after it. The Writer's methods
 * append to one shared buffer, which is emptied at the start of each stanza. Header and footer are
 * kept apart from the stanzas, so the text can be cut either whole or as stanzas alone.
 */
#include "StreamGenerator.h"

#include <algorithm>
#include <iterator>

namespace bench {

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise be local to this file.
const char* const ownBareJID = "me@example.net";
const char* const ownFullJID = "me@example.net/bench";

namespace {

const char* const servers[] = {"example.net", "jabber.org", "chat.example.com"};
// contactResource uses the first one, two or three entries, so the table needs at least three.
const char* const resources[] = {"home", "work", "phone"};
const char* const shows[] = {"away", "chat", "dnd", "xa"};
const char* const subscriptions[] = {"both", "to", "from", "none"};
const char* const groups[] = {"Friends", "Work", "Family", "Sport"};
const char* const plainWords[] = {
    "hello",  "the",  "meeting", "is",     "at",     "noon", "see",   "you", "there", "tomorrow",
    "please", "send", "me",      "report", "thanks", "for",  "lunch", "ok",  "sure",  "later",
};
// Words that must be escaped in XML or are not ASCII; a few bodies carry them.
const char* const specialWords[] = {
    "&amp;",
    "&lt;",
    "&apos;n",
    "Gr\xc3\xbc\xc3\x9f"
    "e",
    "na\xc3\xafve",
    "\xe6\x97\xa5\xe6\x9c\xac",
    "\xf0\x9f\x98\x80",
};

// N is deduced from the table, so the index stays in range when entries are added; the new length
// does change what a given seed produces.
template <std::size_t N>
const char* pick(Random& random, const char* const (&table)[N]) {
    return table[random.below(static_cast<int>(N))];
}

class Writer {
public:
    // The shape is kept by reference and has to outlive the Writer.
    explicit Writer(const StreamShape& wanted) : shape(wanted), random(wanted.seed) {}

    std::string stanza() {
        out.clear();
        // Values 0 to 59 give a message, 60 to 89 a presence and 90 to 99 an iq: a 60/30/10 mix.
        int kind = random.below(100);
        if (kind < 60)
            message();
        else if (kind < 90)
            presence();
        else
            iq();
        return out;
    }

private:
    // A contact's full JID: contacts have 1 to 3 resources.
    std::string contactResource() {
        int contact = random.below(shape.contacts);
        // Fixed by the contact's number: contact 4 gets 1 + 4 % 3 = 2 resources, so it appears as
        // home or work but never as phone.
        int resourceCount = 1 + contact % 3;
        return contactJID(contact) + '/' + resources[random.below(resourceCount)];
    }

    void body() {
        out += "<body>";
        bool special = random.chance(20);
        std::size_t start = out.size();
        // Counts bytes, not characters, and is tested before each word, so a body ends at or just
        // past 80: at 78, adding a space and "tomorrow" makes 87.
        while (out.size() - start < 80) {
            if (out.size() > start) out += ' ';
            // In a plain body the chance is not drawn at all, because && stops at special.
            out += special && random.chance(25) ? pick(random, specialWords) : pick(random, plainWords);
        }
        out += "</body>";
    }

    void message() {
        bool groupchat = random.chance(25);
        out += "<message from='";
        if (groupchat) {
            out += "room" + std::to_string(random.below(shape.rooms)) + "@conference.example.net/";
            out += "nick" + std::to_string(random.below(50));
        } else {
            out += contactResource();
        }
        out += "' to='";
        out += ownFullJID;
        // Closes the quote left open after the address before adding the type.
        out += groupchat ? "' type='groupchat'" : "' type='chat'";
        // The number advances only when an id is written, and iq stanzas share the counter.
        if (random.chance(70)) out += " id='m" + std::to_string(serial++) + '\'';
        out += '>';
        body();
        if (random.chance(15)) out += "<thread>th" + std::to_string(random.below(500)) + "</thread>";
        if (!groupchat && random.chance(20)) out += "<x xmlns='jabber:x:event'><composing/></x>";
        if (random.chance(10)) {
            out += "<x xmlns='jabber:x:delay' from='example.net' stamp='20261222T";
            out += std::to_string(10 + random.below(10)) + ':' + std::to_string(10 + random.below(50)) + ":0" +
                   std::to_string(random.below(10));
            out += "'/>";
        }
        out += "</message>";
    }

    void presence() {
        out += "<presence from='";
        out += contactResource();
        out += "' to='";
        out += ownFullJID;
        // An unavailable presence ends here as an empty element, without show, status or priority.
        if (random.chance(20)) {
            out += "' type='unavailable'/>";
            return;
        }
        out += "'>";
        if (random.chance(60)) {
            out += "<show>";
            out += pick(random, shows);
            out += "</show>";
        }
        out += "<status>";
        out += pick(random, plainWords);
        out += ' ';
        out += pick(random, plainWords);
        out += "</status><priority>";
        out += std::to_string(random.below(10));
        out += "</priority></presence>";
    }

    void iq() {
        if (random.chance(30)) {
            out += "<iq type='get' id='v" + std::to_string(serial++) + "' from='";
            out += contactResource();
            out += "' to='";
            out += ownFullJID;
            out += "'><query xmlns='jabber:iq:version'/></iq>";
            return;
        }
        out += "<iq type='set' id='push" + std::to_string(serial++) + "' to='";
        out += ownFullJID;
        out += "'><query xmlns='jabber:iq:roster'>";
        int items = 1 + random.below(3);
        for (int i = 0; i < items; ++i) {
            // Drawn anew for each item, so one push may name the same contact twice.
            int contact = random.below(shape.contacts);
            out += "<item jid='" + contactJID(contact) + "' name='User " + std::to_string(contact) +
                   "' subscription='" + pick(random, subscriptions) + "'><group>" + pick(random, groups) +
                   "</group></item>";
        }
        out += "</query></iq>";
    }

    const StreamShape& shape;
    Random random;
    std::string out;
    int serial = 1;
};

}  // namespace

// The state advances by a fixed odd step, wrapping modulo 2^64, and only a copy of it is mixed.
// Any seed works, zero included.
std::uint64_t Random::next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::string contactJID(int index) { return "user" + std::to_string(index) + '@' + servers[index % std::size(servers)]; }

std::string GeneratedStream::whole() const {
    std::string text = header;
    for (const std::string& stanza : stanzas) text += stanza;
    text += footer;
    return text;
}

namespace {

// pieceSize must be above zero or the loop never advances. Cuts ignore tags and multi-byte
// characters; 10000 bytes at 4096 give 4096, 4096 and 1808, and an empty text gives no pieces.
std::vector<std::string> cut(const std::string& text, std::size_t pieceSize) {
    std::vector<std::string> result;
    for (std::size_t at = 0; at < text.size(); at += pieceSize)
        result.push_back(text.substr(at, std::min(pieceSize, text.size() - at)));
    return result;
}

}  // namespace

std::vector<std::string> GeneratedStream::pieces(std::size_t pieceSize) const { return cut(whole(), pieceSize); }

std::vector<std::string> GeneratedStream::stanzaPieces(std::size_t pieceSize) const {
    std::string text;
    for (const std::string& stanza : stanzas) text += stanza;
    return cut(text, pieceSize);
}

GeneratedStream generateStream(const StreamShape& shape) {
    GeneratedStream stream;
    stream.header =
        "<?xml version='1.0'?><stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
        "xmlns='jabber:client' from='example.net' id='c2s_4f3a9b'>";
    stream.footer = "</stream:stream>";
    // One Writer serves the whole stream, so ids keep counting up and a longer stream begins with
    // the same stanzas as a shorter one of equal seed and pools.
    Writer writer(shape);
    stream.stanzas.reserve(shape.stanzas);
    for (std::size_t i = 0; i < shape.stanzas; ++i) stream.stanzas.push_back(writer.stanza());
    return stream;
}

}  // namespace bench
