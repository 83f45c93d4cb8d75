// A client session logging in with Session::Sasl takes the input as what the
// server sends, in pieces separated by NUL bytes (which XML never holds).
// Whenever the session has asked for TLS, the next piece arrives "over TLS":
// tlsStarted() is called first, or tlsFailed() when the first byte says so.
// Once TLS is up, a piece that starts with byte 1 (which XML never holds)
// makes TLS fail there instead of being pushed.
// The SCRAM client nonce is fixed, so that seeds can carry whole exchanges.
//
// First byte: bit 0 createAccount, bit 1 setAllowPlaintext(true), bit 2 TLS
// fails, bit 3 the legacy Password method instead of Sasl.
//
// Aborts when a credential leaves before TLS is up (unless plaintext is
// allowed), when PLAIN or a registration's password leaves without TLS, when
// anything leaves after tlsFailed(), when a stanza other than the
// negotiation reaches the application or is answered before the login is
// complete, when the stream ends twice, and when the login ends before it is
// complete without sigAuthError.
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
    bool tlsFailed = false;
    bool loggedIn = false;
    int authErrors = 0;
    int ends = 0;
    corvane::Session session;
    session.setAllowPlaintext(allowPlaintext);
    session.sigStartTls.connect([&] { tlsAsked = true; });
    session.sigTransmitXML.connect([&](const char* text) {
        if (legacy) return;
        if (tlsFailed) std::abort();
        const bool credential = carries(text, "<auth ") || carries(text, "<response ") || carries(text, "<password>");
        if (!encrypted && !allowPlaintext && credential) std::abort();
        if (!encrypted && (carries(text, "mechanism='PLAIN'") || carries(text, "<password>"))) std::abort();
        // An answer (to a version request, a ping, a roster push...) before
        // the login is complete.
        if (!loggedIn && carries(text, "<iq") && (carries(text, "'result'") || carries(text, "'error'"))) std::abort();
    });
    session.sigConnected.connect([&](const orlix::Element&) { loggedIn = true; });
    session.sigAuthError.connect([&](int, const char*) { ++authErrors; });
    session.sigEnded.connect([&](const corvane::Ending&) {
        if (++ends > 1) std::abort();
        if (!legacy && !loggedIn && authErrors != 1) std::abort();
    });
    // Nothing but the negotiation reaches the application before the login
    // is complete.
    const auto early = [&] {
        if (!legacy && !loggedIn) std::abort();
    };
    session.sigMessage.connect([&](const corvane::Message&) { early(); });
    session.sigPresence.connect([&](const corvane::Presence&, corvane::Presence::Type) { early(); });
    session.sigMyPresence.connect([&](const corvane::Presence&) { early(); });
    session.sigPresenceRequest.connect([&](const corvane::Presence&) { early(); });
    session.sigRoster.connect([&](const orlix::Element&) { early(); });
    session.connect("example.com", legacy ? corvane::Session::Password : corvane::Session::Sasl, "user", "res",
                    "pencil", createAccount, true);

    size_t at = 0;
    while (at <= length) {
        if (tlsAsked) {
            tlsAsked = false;
            if (tlsFails) {
                session.tlsFailed("fuzzed");
                tlsFailed = true;
            } else {
                encrypted = true;
                session.tlsStarted();
            }
        }
        const void* end = std::memchr(bytes + at, '\0', length - at);
        const size_t piece = end ? static_cast<const char*>(end) - (bytes + at) : length - at;
        if (encrypted && piece > 0 && bytes[at] == '\1') {
            session.tlsFailed("fuzzed later");
            tlsFailed = true;
        } else {
            session.push(bytes + at, static_cast<long>(piece));
        }
        at += piece + 1;
    }
    return 0;
}
