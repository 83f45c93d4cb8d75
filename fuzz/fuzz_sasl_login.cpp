// A client session logging in with Session::Sasl takes the input as what the
// server sends, in pieces separated by NUL bytes (which XML never holds).
// Whenever the session has asked for TLS, the next piece arrives "over TLS":
// tlsStarted() is called first, or tlsFailed() when the first byte says so.
// The SCRAM client nonce is fixed, so that seeds can carry whole exchanges.
//
// First byte: bit 0 createAccount, bit 1 setAllowPlaintext(true), bit 2 TLS
// fails, bit 3 the legacy Password method instead of Sasl.
//
// Aborts when a credential leaves before TLS is up (unless plaintext is
// allowed; never after tlsFailed()) or when PLAIN leaves without TLS.
#include <corvane/Session.h>
#include <corvane/detail/SaslCrypto.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quiet.h"

namespace {

std::string fixedNonce() { return "fyko+d2lbbFgONRv9qkxdawL"; }

bool carries(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceStandardError();
    corvane::detail::replaceNonceSource(&fixedNonce);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool createAccount = data[0] & 1;
    const bool allowPlaintext = data[0] & 2;
    const bool tlsFails = data[0] & 4;
    const bool legacy = data[0] & 8;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    // Outlive the session, whose destructor still sends.
    bool tlsAsked = false;
    bool encrypted = false;
    corvane::Session session;
    session.setAllowPlaintext(allowPlaintext);
    session.sigStartTls.connect([&] { tlsAsked = true; });
    session.sigTransmitXML.connect([&](const char* text) {
        if (legacy) return;
        const bool credential = carries(text, "<auth ") || carries(text, "<response ") || carries(text, "<password>");
        if (!encrypted && !allowPlaintext && credential) std::abort();
        if (!encrypted && carries(text, "mechanism='PLAIN'")) std::abort();
    });
    session.connect("example.com", legacy ? corvane::Session::Password : corvane::Session::Sasl, "user", "res",
                    "pencil", createAccount, true);

    size_t at = 0;
    while (at <= length) {
        if (tlsAsked) {
            tlsAsked = false;
            if (tlsFails) {
                session.tlsFailed("fuzzed");
            } else {
                encrypted = true;
                session.tlsStarted();
            }
        }
        const void* end = std::memchr(bytes + at, '\0', length - at);
        const size_t piece = end ? static_cast<const char*>(end) - (bytes + at) : length - at;
        session.push(bytes + at, static_cast<long>(piece));
        at += piece + 1;
    }
    return 0;
}
