/*
 * Passes each piece through the mask of its direction and prints what comes out, if anything; with
 * tracing off, neither the masks nor the stream are touched.
 */
#include "Trace.h"

#include <string>

namespace example {

Trace::Trace(std::ostream& destination, bool on) : out(destination), enabled(on) {}

void Trace::sent(const char* text) {
    if (enabled) write("SEND", outgoing.mask(text));
}

void Trace::received(const char* data, long len) {
    if (enabled) write("RECV", incoming.mask(std::string(data, static_cast<std::size_t>(len))));
}

void Trace::write(const char* direction, const std::string& text) {
    if (!text.empty()) out << direction << ' ' << text << std::endl;
}

}  // namespace example
