// A component session that has sent its stream header takes the input as the
// server's stream; the first byte says where the input is cut in two.
#include <corvane/ComponentSession.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "quiet.h"

namespace {

void ignore(const orlix::Element&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceStandardError();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    size_t cut = length * data[0] / 255;

    size_t sent = 0;  // outlives the session, whose destructor still sends
    corvane::ComponentSession session;
    session.sigTransmitXML.connect([&](const char* text) { sent += std::string(text).size(); });
    session.registerXPath("/message[@type='chat']/body", sigc::ptr_fun(&ignore));
    session.registerXPath("/iq[@type='get']/query", sigc::ptr_fun(&ignore));
    session.registerXPath("//*[@to]", sigc::ptr_fun(&ignore));
    session.connect("localhost", "echo.localhost", "secret");

    session.push(bytes, static_cast<int>(cut));
    session.push(bytes + cut, static_cast<int>(length - cut));
    return 0;
}
