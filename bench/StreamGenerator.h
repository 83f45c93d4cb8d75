#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// A client-side server stream made from a fixed seed, so every run and every
// machine measures the same bytes: the server's stream header, a fixed mix of
// stanzas from a fixed pool of senders, and the closing tag.
struct GeneratedStream {
    std::string header;
    std::vector<std::string> stanzas;
    std::string footer;
    // header + every stanza + footer, as one text.
    std::string whole() const;
    // The whole text cut into pieces of at most pieceSize bytes, as a
    // connection would deliver it.
    std::vector<std::string> pieces(std::size_t pieceSize) const;
    // Only the stanzas, cut the same way; they can follow each other any
    // number of times after the header.
    std::vector<std::string> stanzaPieces(std::size_t pieceSize) const;
};

struct StreamShape {
    std::size_t stanzas = 100000;
    std::uint64_t seed = 20261222;
    int contacts = 1000;  // each with 1 to 3 resources
    int rooms = 20;       // group-chat rooms, each with its occupants
};

// The bare JID the stream is addressed to, and the full JID of the session.
extern const char* const ownBareJID;
extern const char* const ownFullJID;

GeneratedStream generateStream(const StreamShape& shape);

// The JID of contact number index of the pool ("user<index>@<server>").
std::string contactJID(int index);

// Small deterministic generator (splitmix64): the same numbers on every
// standard library, unlike the distributions of <random>.
class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed) {}
    std::uint64_t next();
    // Uniform in [0, bound).
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
    bool chance(int percent) { return below(100) < percent; }

private:
    std::uint64_t state;
};

}  // namespace bench
