// A client session that has sent its stream header takes the input as the
// server's stream. The first byte chooses whether a fixed prelude (stream
// start, login, roster) comes first, and where the input is cut in two.
#include <corvane/Session.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "quiet.h"

namespace {

const char prelude[] =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='example.com'>"
    "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><username>user</username><password/><digest/>"
    "<resource/></query></iq>"
    "<iq type='result' id='j1'/>"
    "<iq type='result' id='j2'><query xmlns='jabber:iq:roster'>"
    "<item jid='alice@example.com' name='Alice' subscription='both'><group>Friends</group></item>"
    "<item jid='bob@example.com' subscription='to' ask='subscribe'/></query></iq>";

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
    if (withPrelude) session.push(prelude, sizeof prelude - 1);

    session.push(bytes, static_cast<long>(cut));
    session.push(bytes + cut, static_cast<long>(length - cut));
    return 0;
}
