#pragma once

#include <ostream>
#include <string>

namespace example {

// Writes the XML traffic of one connection as lines marked "SEND" and "RECV",
// with the content of every element that carries a credential (password,
// digest, hash, handshake) replaced by "***".  Each direction is masked as a
// stream, so an element split over several pieces is still masked whole.
class Trace {
public:
    Trace(std::ostream& out, bool enabled);

    void sent(const char* text);
    void received(const char* data, long len);

private:
    class Masker {
    public:
        // The part of the text so far that can be shown; what may still turn
        // out to be a credential is held back.
        std::string feed(const std::string& text);

    private:
        std::string held;
        std::string secretElement;
    };

    void write(const char* direction, const std::string& text);

    std::ostream& out;
    bool enabled;
    Masker outgoing;
    Masker incoming;
};

}  // namespace example
