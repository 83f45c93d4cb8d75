#include <corvane/TlsClient.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace corvane {

namespace {

// OpenSSL's own words for the oldest error it queued on this thread (the one
// that started the failure; later entries only say where it passed through),
// and the queue emptied.
std::string takeOpenSslReason() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "no reason given by OpenSSL";
    if (ERR_SYSTEM_ERROR(code)) return std::strerror(ERR_GET_REASON(code));
    if (const char* reason = ERR_reason_error_string(code)) return reason;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Clears the thread's error queue on entry, so that SSL_get_error and the
// reason reported afterwards speak of this call only.
struct FreshErrorQueue {
    FreshErrorQueue() { ERR_clear_error(); }
};

// Slots may call back in while a step emits; those calls only record what is
// wanted and set again, and the outermost call does the work. The flag is put
// down even when a slot throws, so the next call can go on.
class Driving {
public:
    explicit Driving(bool& running) : flag(running) { flag = true; }
    ~Driving() { flag = false; }
    Driving(const Driving&) = delete;
    Driving& operator=(const Driving&) = delete;

private:
    bool& flag;
};

}  // namespace

struct TlsClient::Impl {
    Impl(TlsClient& client, const Options& settings) : owner(client), options(settings) {}
    ~Impl() {
        SSL_free(ssl);  // frees both memory BIOs
        SSL_CTX_free(context);
    }

    std::string setUp();
    void drive();
    void step();
    void handshake();
    void sendHeld();
    void receive();
    void sendCloseNotify();
    void fail(const std::string& reason);
    void flushToNetwork();
    std::string handshakeFailure();

    TlsClient& owner;
    const Options options;
    State state = Idle;
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    BIO* fromNetwork = nullptr;  // OpenSSL reads the network's bytes from here
    BIO* toNetwork = nullptr;    // and writes what it sends here
    std::string held;            // plaintext not yet handed to OpenSSL
    std::string outgoing;        // the bytes of the running sigToNetwork emission
    std::string error;
    bool verified = false;
    bool closeNotifyWanted = false;
    bool driving = false;
    bool again = false;
};

TlsClient::TlsClient(const Options& options) : impl(std::make_unique<Impl>(*this, options)) {}

TlsClient::~TlsClient() = default;

void TlsClient::start() {
    if (impl->state != Idle) return;
    impl->state = Handshaking;
    std::string problem = impl->setUp();
    if (!problem.empty()) {
        impl->fail("TLS set-up failed: " + problem);
        return;
    }
    impl->drive();
}

void TlsClient::pushFromNetwork(const char* data, std::size_t len) {
    if (impl->state != Handshaking && impl->state != Connected) return;
    // A memory BIO takes everything unless memory runs out; bytes lost that
    // way break the records' authentication, which ends the connection.
    while (len > 0) {
        int piece = static_cast<int>(std::min<std::size_t>(len, INT_MAX));
        BIO_write(impl->fromNetwork, data, piece);
        data += piece;
        len -= static_cast<std::size_t>(piece);
    }
    impl->drive();
}

void TlsClient::write(const char* data, std::size_t len) {
    if (impl->state == Closed || impl->state == Failed) return;
    impl->held.append(data, len);
    if (impl->state != Idle) impl->drive();
}

void TlsClient::close() {
    if (impl->state == Closed || impl->state == Failed) return;
    // Plaintext written while Connected was only waiting for a running
    // emission to end; it goes out before the close_notify. Before the
    // handshake is done nothing is verified, so nothing is sent.
    impl->closeNotifyWanted = impl->state == Connected;
    if (!impl->closeNotifyWanted) impl->held.clear();
    impl->state = Closed;
    impl->drive();
}

TlsClient::State TlsClient::getState() const { return impl->state; }

std::string TlsClient::getProtocol() const { return impl->verified ? SSL_get_version(impl->ssl) : ""; }

const std::string& TlsClient::getError() const { return impl->error; }

std::string TlsClient::Impl::setUp() {
    if (options.hostName.empty()) return "no host name to check the server's certificate against";
    FreshErrorQueue fresh;
    context = SSL_CTX_new(TLS_client_method());
    if (!context) return takeOpenSslReason();
    // The system's OpenSSL configuration may allow older versions; this
    // client never does.
    int oldest = options.minimumVersion == Version::Tls13 ? TLS1_3_VERSION : TLS1_2_VERSION;
    if (SSL_CTX_set_min_proto_version(context, oldest) != 1) return takeOpenSslReason();
    // A renegotiation started by the server would interleave handshake
    // messages with plaintext; TLS 1.3 has none and 1.2 servers do not need it.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    if (options.caFile.empty()) {
        if (SSL_CTX_set_default_verify_paths(context) != 1)
            return "cannot use the system's trust store: " + takeOpenSslReason();
    } else if (SSL_CTX_load_verify_file(context, options.caFile.c_str()) != 1) {
        return "cannot load the CA file " + options.caFile + ": " + takeOpenSslReason();
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);

    ssl = SSL_new(context);
    fromNetwork = BIO_new(BIO_s_mem());
    toNetwork = BIO_new(BIO_s_mem());
    if (!ssl || !fromNetwork || !toNetwork) {
        BIO_free(fromNetwork);
        BIO_free(toNetwork);
        fromNetwork = toNetwork = nullptr;
        return takeOpenSslReason();
    }
    // An empty input BIO means "wait for more", not the end of the stream.
    BIO_set_mem_eof_return(fromNetwork, -1);
    SSL_set_bio(ssl, fromNetwork, toNetwork);
    // held may grow (and move) between a write that wants more input and its retry.
    SSL_set_mode(ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set_tlsext_host_name(ssl, options.hostName.c_str()) != 1 ||
        SSL_set1_host(ssl, options.hostName.c_str()) != 1)
        return "cannot use the host name " + options.hostName + ": " + takeOpenSslReason();
    SSL_set_connect_state(ssl);
    return "";
}

void TlsClient::Impl::drive() {
    if (driving) {
        again = true;
        return;
    }
    Driving guard(driving);
    do {
        again = false;
        step();
    } while (again);
}

void TlsClient::Impl::step() {
    if (state == Handshaking) handshake();
    if (state == Connected) sendHeld();
    if (state == Connected) receive();
    if (state == Closed && closeNotifyWanted) {
        closeNotifyWanted = false;
        sendHeld();
        if (state == Closed) sendCloseNotify();
    }
}

void TlsClient::Impl::sendCloseNotify() {
    FreshErrorQueue fresh;
    // Only ours is sent; the server's is not waited for.
    SSL_shutdown(ssl);
    ERR_clear_error();
    flushToNetwork();
}

void TlsClient::Impl::handshake() {
    FreshErrorQueue fresh;
    int result = SSL_do_handshake(ssl);
    if (result == 1 && SSL_get_verify_result(ssl) == X509_V_OK) {
        flushToNetwork();
        if (state != Handshaking) return;
        state = Connected;
        verified = true;
        sendHeld();
        if (state == Connected) owner.sigConnected.emit();
    } else if (result != 1 && SSL_get_error(ssl, result) == SSL_ERROR_WANT_READ) {
        flushToNetwork();
    } else {
        fail(handshakeFailure());
    }
}

std::string TlsClient::Impl::handshakeFailure() {
    long verdict = SSL_get_verify_result(ssl);
    if (verdict != X509_V_OK) {
        ERR_clear_error();
        return "certificate verification failed for " + options.hostName + ": " +
               X509_verify_cert_error_string(verdict);
    }
    return "TLS handshake failed: " + takeOpenSslReason();
}

// Called when Connected, or Closed by close() from Connected.
void TlsClient::Impl::sendHeld() {
    while (state != Failed && !held.empty()) {
        FreshErrorQueue fresh;
        int piece = static_cast<int>(std::min<std::size_t>(held.size(), INT_MAX));
        int written = SSL_write(ssl, held.data(), piece);
        if (written > 0) {
            held.erase(0, static_cast<std::size_t>(written));
            flushToNetwork();
        } else if (SSL_get_error(ssl, written) == SSL_ERROR_WANT_READ) {
            flushToNetwork();
            return;
        } else {
            fail("TLS connection failed: " + takeOpenSslReason());
        }
    }
}

void TlsClient::Impl::receive() {
    char plaintext[16384];  // one TLS record's worth
    while (state == Connected) {
        FreshErrorQueue fresh;
        int got = SSL_read(ssl, plaintext, sizeof plaintext);
        int outcome = got > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, got);
        // Whatever OpenSSL answered while reading (a key update, say) goes
        // out before the plaintext is handed on.
        if (outcome == SSL_ERROR_NONE || outcome == SSL_ERROR_WANT_READ) flushToNetwork();
        if (outcome == SSL_ERROR_WANT_READ) return;
        if (outcome == SSL_ERROR_ZERO_RETURN) {
            state = Closed;
            held.clear();
            sendCloseNotify();
            owner.sigClosed.emit();
            return;
        }
        if (outcome != SSL_ERROR_NONE) {
            fail("TLS connection failed: " + takeOpenSslReason());
            return;
        }
        if (state == Connected) owner.sigToApplication.emit(plaintext, static_cast<std::size_t>(got));
    }
}

void TlsClient::Impl::fail(const std::string& reason) {
    state = Failed;
    held.clear();
    error = reason;
    // The alert OpenSSL queued tells the server why; it carries no plaintext.
    if (toNetwork) flushToNetwork();
    owner.sigError.emit(error);
}

void TlsClient::Impl::flushToNetwork() {
    std::size_t pending = BIO_ctrl_pending(toNetwork);
    if (pending == 0) return;
    outgoing.resize(pending);
    BIO_read(toNetwork, &outgoing[0], static_cast<int>(pending));
    owner.sigToNetwork.emit(outgoing.data(), outgoing.size());
}

}  // namespace corvane
