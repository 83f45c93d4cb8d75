#pragma once

#include <ostream>
#include <string>

#include <corvane/TraceMask.h>

namespace example {

// Writes the XML traffic of one connection as lines marked "SEND" and "RECV",
// one line per text, with every credential masked by corvane::TraceMask (one
// mask per direction, so that a credential split over several pieces is
// still hidden in each of them).
class Trace {
public:
    Trace(std::ostream& destination, bool on);

    void sent(const char* text);
    void received(const char* data, long len);

private:
    void write(const char* direction, const std::string& text);

    std::ostream& out;
    bool enabled;
    corvane::TraceMask outgoing;
    corvane::TraceMask incoming;
};

}  // namespace example
