/*
 * Plays the server half of a TLS connection inside the test process, with two memory BIOs in place
 * of a socket. Client bytes enter one BIO, and advance() then takes the handshake, the held text
 * and the reading as far as those bytes allow; the output waits in the other BIO until it is
 * taken. TlsLink queues what the client emits and carries bytes both ways in rounds until one
 * moves nothing.
 */
#include "support/TlsServer.h"

#include <algorithm>
#include <stdexcept>

#include <openssl/err.h>

namespace test {

namespace {

// Takes the oldest queued error and drops the rest. With nothing queued the result is "error 0",
// never an empty string, which matters because advance() treats a non-empty failed as the sign of
// failure.
std::string takeReason() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    return reason ? reason : "error " + std::to_string(code);
}

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("setting up the test TLS server: ") + what + ": " + takeReason());
}

// Records what the client offers and chooses none of it.
int recordProtocols(SSL*, const unsigned char**, unsigned char*, const unsigned char* in, unsigned inLength,
                    void* server) {
    // NOACK lets the handshake go on as if the server had no ALPN support.
    static_cast<std::string*>(server)->assign(reinterpret_cast<const char*>(in), inLength);
    return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

TlsServer::TlsServer(const Identity& identity, int maxVersion) {
    context = SSL_CTX_new(TLS_server_method());
    check(context != nullptr, "SSL_CTX_new");
    // The client's policy is under test, not the server's: the server takes
    // any key and any signature, whatever the system's configuration says.
    SSL_CTX_set_security_level(context, 0);
    // OpenSSL takes its own references to the certificate, the key and the chain, so identity need
    // not outlive the constructor.
    check(SSL_CTX_use_certificate(context, identity.certificate.get()) == 1, "the certificate");
    check(SSL_CTX_use_PrivateKey(context, identity.key.get()) == 1, "the key");
    for (const Certificate& issuer : identity.chain)
        check(SSL_CTX_add1_chain_cert(context, issuer.get()) == 1, "the chain");
    // The callback keeps the address of protocols, which stays valid because a TlsServer cannot be
    // copied or moved.
    SSL_CTX_set_alpn_select_cb(context, recordProtocols, &protocols);
    if (maxVersion != 0) check(SSL_CTX_set_max_proto_version(context, maxVersion) == 1, "the newest version");
    // The system's configuration may set a minimum above the cap, leaving no version to speak. 0
    // lowers it to the oldest one the library supports; this runs for TLS1_1_VERSION but not for
    // TLS1_2_VERSION.
    if (maxVersion != 0 && maxVersion < TLS1_2_VERSION)
        check(SSL_CTX_set_min_proto_version(context, 0) == 1, "the oldest version");
    ssl = SSL_new(context);
    check(ssl != nullptr, "SSL_new");
    fromClient = BIO_new(BIO_s_mem());
    toClient = BIO_new(BIO_s_mem());
    check(fromClient && toClient, "BIO_new");
    // An empty BIO must mean "no bytes yet": -1 surfaces as SSL_ERROR_WANT_READ, whereas 0 would
    // look like the end of the connection.
    BIO_set_mem_eof_return(fromClient, -1);
    // From here ssl owns both BIOs, so the destructor frees them through SSL_free alone.
    SSL_set_bio(ssl, fromClient, toClient);
    SSL_set_accept_state(ssl);
}

TlsServer::~TlsServer() {
    SSL_free(ssl);
    SSL_CTX_free(context);
}

void TlsServer::push(const char* data, std::size_t len) {
    BIO_write(fromClient, data, static_cast<int>(len));
    advance();
}

std::string TlsServer::takeToNetwork() {
    std::string bytes(BIO_ctrl_pending(toClient), '\0');
    if (!bytes.empty()) BIO_read(toClient, &bytes[0], static_cast<int>(bytes.size()));
    return bytes;
}

void TlsServer::write(const std::string& text) {
    held += text;
    advance();
}

void TlsServer::close() {
    ERR_clear_error();
    // The result is ignored: 0 merely says that the client's close_notify has not arrived yet.
    SSL_shutdown(ssl);
    ERR_clear_error();
}

void TlsServer::requestRenegotiation() {
    ERR_clear_error();
    // SSL_renegotiate only schedules the request; SSL_do_handshake writes it. TLS 1.3 has no
    // renegotiation, so there the first call fails and this throws.
    check(SSL_renegotiate(ssl) == 1 && SSL_do_handshake(ssl) == 1, "the HelloRequest");
}

void TlsServer::advance() {
    if (!failed.empty() || closedByPeer) return;
    // SSL_get_error also consults the thread's error queue, so a leftover entry could turn a plain
    // wait for bytes into a failure.
    ERR_clear_error();
    if (!established) {
        int result = SSL_do_handshake(ssl);
        if (result != 1) {
            if (SSL_get_error(ssl, result) != SSL_ERROR_WANT_READ) failed = takeReason();
            return;
        }
        established = true;
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        requestedName = name ? name : "";
    }
    if (!held.empty()) {
        check(SSL_write(ssl, held.data(), static_cast<int>(held.size())) == static_cast<int>(held.size()), "SSL_write");
        held.clear();
    }
    // Reads until OpenSSL has nothing more to give: a record of 10000 bytes arrives as 4096, 4096
    // and 1808. The last result, 0 or less, then tells a pause from a close or an error.
    char buffer[4096];
    int got;
    while ((got = SSL_read(ssl, buffer, sizeof buffer)) > 0) plaintext.append(buffer, static_cast<std::size_t>(got));
    switch (SSL_get_error(ssl, got)) {
        case SSL_ERROR_WANT_READ:
            break;
        case SSL_ERROR_ZERO_RETURN:
            closedByPeer = true;
            break;
        default:
            failed = takeReason();
    }
}

TlsLink::TlsLink(corvane::TlsClient& tlsClient, TlsServer& tlsServer, std::size_t pieceSize)
    : client(tlsClient), server(tlsServer), chunk(pieceSize) {
    // The bytes are only queued here, so the server is not entered from inside a client call;
    // run() delivers them.
    connection = client.sigToNetwork.connect([this](const char* data, std::size_t len) {
        sent.append(data, len);
        toServer.append(data, len);
    });
}

void TlsLink::run() {
    bool moved;
    do {
        std::string bytes;
        // Swapping empties the queue before delivery, so each byte is carried once.
        bytes.swap(toServer);
        moved = carry(bytes, [this](const char* data, std::size_t len) { server.push(data, len); });
        // The client's answers collect in toServer for the next round.
        moved |= carry(server.takeToNetwork(),
                       [this](const char* data, std::size_t len) { client.pushFromNetwork(data, len); });
    } while (moved);
}

bool TlsLink::carry(const std::string& bytes, const std::function<void(const char*, std::size_t)>& deliver) const {
    // Pieces of 4 split 10 bytes into 4, 4 and 2. Empty input with chunk 0 makes step 0, but then
    // the loop body does not run.
    std::size_t step = chunk ? chunk : bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += step)
        deliver(bytes.data() + at, std::min(step, bytes.size() - at));
    return !bytes.empty();
}

}  // namespace test
