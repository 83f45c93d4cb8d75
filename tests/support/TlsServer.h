#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <openssl/ssl.h>

#include <corvane/TlsClient.h>

#include "support/TestCertificates.h"

namespace test {

// The server end of a TLS connection, in process and on memory BIOs: the
// client's bytes go into push(), the server's come out of takeToNetwork().
class TlsServer {
public:
    // A server presenting identity. maxVersion (such as TLS1_2_VERSION) caps
    // the versions it speaks; 0 leaves OpenSSL's range. The server's security
    // level is 0: it speaks old versions and uses weak keys when told to.
    explicit TlsServer(const Identity& identity, int maxVersion = 0);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // Bytes from the client; whatever they complete is handled at once.
    void push(const char* data, std::size_t len);
    // The bytes for the client since the last call.
    std::string takeToNetwork();
    // Plaintext for the client: sent at once when the handshake is done,
    // otherwise as soon as it is.
    void write(const std::string& plaintext);
    // Sends a close_notify.
    void close();
    // Under TLS 1.2, sends a HelloRequest: the server asks for a renegotiation.
    void requestRenegotiation();

    // Plaintext received from the client so far.
    const std::string& received() const { return plaintext; }
    bool isEstablished() const { return established; }
    // True once the client's close_notify arrived.
    bool peerClosed() const { return closedByPeer; }
    // The server name the client asked for (SNI); "" when none.
    const std::string& serverName() const { return requestedName; }
    // The application protocols the client offered (ALPN), in their wire
    // form (each name after its length byte); "" when none.
    const std::string& offeredProtocols() const { return protocols; }
    // OpenSSL's reason when the handshake or the connection failed; "" otherwise.
    const std::string& failure() const { return failed; }

private:
    void advance();

    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    BIO* fromClient = nullptr;
    BIO* toClient = nullptr;
    std::string plaintext;
    std::string held;
    std::string requestedName;
    std::string protocols;
    std::string failed;
    bool established = false;
    bool closedByPeer = false;
};

// Carries the bytes between a TlsClient and a TlsServer, through queues, in
// pieces of pieceSize bytes (0: as they come), until neither has more to send.
class TlsLink {
public:
    TlsLink(corvane::TlsClient& tlsClient, TlsServer& tlsServer, std::size_t pieceSize = 0);
    ~TlsLink() { connection.disconnect(); }
    TlsLink(const TlsLink&) = delete;
    TlsLink& operator=(const TlsLink&) = delete;

    void run();

    // Every byte the client has sent to the network.
    const std::string& clientSent() const { return sent; }

private:
    // Hands bytes to deliver in pieces; true when there were any.
    bool carry(const std::string& bytes, const std::function<void(const char*, std::size_t)>& deliver) const;

    corvane::TlsClient& client;
    TlsServer& server;
    std::size_t chunk;
    std::string sent;
    std::string toServer;
    sigc::connection connection;
};

}  // namespace test
