#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <corvane/Connection.h>

#include "support/TestCertificates.h"
#include "support/TlsServer.h"

namespace test {

// The authorities of the connection tests, made once (key generation is the
// slow part of a case): the trusted one, whose PEM file the settings name,
// and a stranger.
struct ConnectionAuthorities {
    CertificateAuthority trusted{"corvane test authority"};
    CertificateAuthority stranger{"another authority"};
    TemporaryFile trustedFile{trusted.pem()};
};
const ConnectionAuthorities& connectionAuthorities();

// user@localhost/work with the password "pencil", Sasl, trusting the
// authority's file alone.
corvane::Connection::Settings testSettings(corvane::Connection::Tls tls = corvane::Connection::Tls::StartTls);

// A server played by the test, in process, for a corvane::Connection: what
// the connection sends arrives here, as it is until the server goes over to
// TLS, then through a TlsServer; what the server says is pushed into the
// connection, in pieces of `chunk` bytes (0: whole). The connection may be
// destroyed at any point (testling.reset()); what the server says then goes
// nowhere.
class ConnectionPeer : public ::testing::Test {
public:
    // A new connection with these settings, watched: its bytes reach the
    // server, its ends are logged in `ends`.
    corvane::Connection& make(const corvane::Connection::Settings& settings);

    // The server says text: as it is, or through TLS once it is up.
    void say(const std::string& text);
    // Says <proceed/> and goes over to TLS with identity: the client's next
    // bytes are its handshake.
    void proceedToTls(const Identity& identity);
    // For direct TLS: the server speaks TLS with identity from the first byte.
    void acceptTls(const Identity& identity);
    // Carries the TLS server's bytes to the client until neither has more.
    void pump();
    // The server hangs up: transportClosed() on the client.
    void hangUp();
    // Bytes that break the TLS records.
    void sayGarbage();

    // What the client said since the last call: the plaintext, also inside TLS.
    std::string heard();

    // The standard login up to the given point, with the server's answers:
    // header s1, its features: STARTTLS required (proceedToTls with a certificate for
    // localhost), header s2, PLAIN, success, header s3, bind, bound
    // (the bind request's id is bindId).
    enum class Stage { Header, Plain, Encrypted, Authenticated, Bound };
    void logIn(Stage until, const std::string& bindId = "j0");

    std::size_t chunk = 0;
    // Called before every push into the connection.
    std::function<void()> beforePush;
    std::unique_ptr<corvane::Connection> testling;
    std::unique_ptr<TlsServer> tlsServer;
    // "KIND|condition|text|code" for every sigEnded.
    std::vector<std::string> ends;
    // Bytes that left after a sigEnded (until the next start) or after the
    // connection was destroyed.
    std::size_t bytesAfterEnd = 0;

private:
    void deliver(const std::string& bytes);
    void received(const char* data, std::size_t len);

    std::string plain;
    bool endSeen = false;
    std::size_t tlsSeen = 0;
};

// "KIND|condition|text|code" of an ending, as ConnectionPeer logs it.
std::string endRecord(const corvane::Ending& ending);
// The name of a kind, such as "Certificate".
const char* kindName(corvane::Ending::Kind kind);

// The client's stream header to localhost.
std::string xmppHeaderToLocalhost();
// The PLAIN auth of user/pencil.
extern const char* const plainAuth;

}  // namespace test
