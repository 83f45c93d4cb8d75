// A client session that has sent its stream header takes the input as the
// server's stream. The first byte chooses whether a fixed prelude (stream
// start, login, roster) comes first, and where the input is cut in two.
#include <corvane/Session.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "prelude.h"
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
    bool withPrelude = data[0] & 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    size_t cut = length * (data[0] >> 1) / 127;

    size_t sent = 0;  // outlives the session, whose destructor still sends
    corvane::Session session;
    session.sigTransmitXML.connect([&](const char* text) { sent += std::string(text).size(); });
    session.sigVersionRequest.connect([](std::string& name, std::string& version, std::string& os) {
        name = "fuzz";
        version = "1";
        os = "any";
    });
    session.sigLastRequest.connect([](std::string& seconds) { seconds = "7"; });
    session.registerXPath("/message[@type='chat']/body", sigc::ptr_fun(&ignore), true);
    session.registerXPath("/presence[@type='unavailable']", sigc::ptr_fun(&ignore), true);
    session.registerXPath("//query[@xmlns='jabber:iq:roster']/item", sigc::ptr_fun(&ignore), true);
    session.registerIQ("j5", sigc::ptr_fun(&ignore));
    session.addFeature("jabber:iq:version");
    session.connect("example.com", corvane::Session::Automatic, "user", "res", "secret", false, true);
    if (withPrelude) session.push(loginPrelude, sizeof loginPrelude - 1);

    session.push(bytes, static_cast<long>(cut));
    session.push(bytes + cut, static_cast<long>(length - cut));
    return 0;
}
