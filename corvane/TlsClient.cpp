#include <corvane/TlsClient.h>

#include <algorithm>
#include <climits>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <corvane/detail/ByteQueue.h>
#include <corvane/detail/OpenSslErrors.h>
#include <corvane/detail/QueueBio.h>
#include <corvane/detail/TlsContexts.h>

namespace corvane {

using detail::FreshErrorQueue;
using detail::takeOpenSslReason;

namespace {

// Thrown past the work in progress when a slot destroyed the client, so that
// nothing of it is touched again; caught by the outermost call.
struct Destroyed {};

// What a name in the options would make OpenSSL refuse; "" when it is fine.
std::string nameProblem(const TlsClient::Options& options) {
    if (options.hostName.empty()) return "no host name to check the server's certificate against";
    // What the server name extension can carry.
    if (options.hostName.size() > 255) return "the host name is longer than 255 bytes";
    if (options.hostName.find('\0') != std::string::npos) return "the host name holds a NUL byte";
    if (options.alpn.size() > 255) return "the ALPN protocol name is longer than 255 bytes";
    return "";
}

}  // namespace

struct TlsClient::Impl {
    Impl(TlsClient& client, const Options& settings) : owner(client), options(settings) {}
    ~Impl() {
        if (gone) *gone = true;
        SSL_free(ssl);  // frees the BIO too
    }

    std::string setUp();
    void drive();
    void step();
    void settle();
    void handshake();
    void failHandshake();
    void sendHeld();
    void receive();
    void deliver(const char* data, std::size_t len);
    void sendCloseNotify();
    void fail(Failure kind, const std::string& reason);
    void flushToNetwork();
    void trim();
    void markClosed();
    void dropPlaintext();
    void keepLent();
    template <typename Signal, typename... Args>
    void emit(Signal& signal, Args... args);

    TlsClient& owner;
    const Options options;
    State state = Idle;
    SSL* ssl = nullptr;
    detail::BioQueues network;  // what OpenSSL reads from and writes to
    detail::ByteQueue held;     // plaintext not yet handed to OpenSSL
    // The caller's own plaintext, sent straight from its buffer during the
    // write() that gave it (before held, which slots may add to meanwhile);
    // what is left when that call ends is copied to the front of held.
    const char* lent = nullptr;
    std::size_t lentSize = 0;
    // Plaintext read from a record but not handed on yet: it waits here
    // while the bytes OpenSSL answered with go out first, in case a slot of
    // sigToNetwork throws.
    std::string received;
    std::string error;
    Failure failure = Failure::None;
    bool verified = false;
    bool closeNotifyWanted = false;
    // Notices the state has moved past but not emitted yet (a slot threw
    // before their turn); the next call emits them, each once.
    bool connectedOwed = false;
    bool errorOwed = false;
    bool closedOwed = false;
    bool driving = false;
    bool again = false;
    bool interrupted = false;  // the last outermost call ended by a slot's exception
    bool* gone = nullptr;      // the outermost call's flag, raised by the destructor
};

TlsClient::TlsClient(const Options& options) : impl(std::make_unique<Impl>(*this, options)) {}

TlsClient::~TlsClient() = default;

std::string TlsClient::checkOptions(const Options& options) {
    std::string problem = nameProblem(options);
    if (problem.empty()) detail::sharedTlsContext(options, problem);
    return problem;
}

void TlsClient::start() {
    if (impl->state != Idle) return;
    impl->state = Handshaking;
    impl->drive();
}

void TlsClient::pushFromNetwork(const char* data, std::size_t len) {
    if (impl->state == Idle) return;
    if (impl->state == Handshaking || impl->state == Connected) impl->network.in.append(data, len);
    impl->drive();
}

void TlsClient::write(const char* data, std::size_t len) {
    if (impl->state == Closed || impl->state == Failed) {
        impl->drive();
        return;
    }
    if (impl->state == Connected && !impl->driving && impl->held.empty()) {
        // Nothing is ahead of these bytes: no copy is needed.
        impl->lent = data;
        impl->lentSize = len;
    } else {
        impl->held.append(data, len);
    }
    if (impl->state != Idle) impl->drive();
}

void TlsClient::close() {
    // What a slot's exception interrupted (plaintext already decrypted,
    // records already received) comes before the close, as it would have
    // without the exception; should a slot throw again, the close still holds.
    if (impl->interrupted) {
        try {
            impl->drive();
        } catch (...) {
            impl->markClosed();
            throw;
        }
    }
    impl->markClosed();
    impl->drive();
}

TlsClient::State TlsClient::getState() const { return impl->state; }

std::string TlsClient::getProtocol() const { return impl->verified ? SSL_get_version(impl->ssl) : ""; }

const std::string& TlsClient::getError() const { return impl->error; }

TlsClient::Failure TlsClient::getFailure() const { return impl->failure; }

std::string TlsClient::Impl::setUp() {
    std::string problem = nameProblem(options);
    if (!problem.empty()) return problem;
    detail::TlsContext context = detail::sharedTlsContext(options, problem);
    if (!context) return problem;
    FreshErrorQueue fresh;
    ssl = SSL_new(context.get());  // holds a reference of its own
    BIO* bio = ssl ? detail::newQueueBio(network) : nullptr;
    if (!bio) return takeOpenSslReason();
    SSL_set_bio(ssl, bio, bio);  // takes the one reference for both directions
    // held may grow (and move) between a write that wants more input and its retry.
    SSL_set_mode(ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set_tlsext_host_name(ssl, options.hostName.c_str()) != 1 ||
        SSL_set1_host(ssl, options.hostName.c_str()) != 1)
        return "cannot use the host name " + options.hostName + ": " + takeOpenSslReason();
    if (!options.alpn.empty()) {
        std::string offer = static_cast<char>(options.alpn.size()) + options.alpn;
        // Unlike most of OpenSSL, 0 means success here.
        if (SSL_set_alpn_protos(ssl, reinterpret_cast<const unsigned char*>(offer.data()),
                                static_cast<unsigned>(offer.size())) != 0)
            return "cannot offer the ALPN protocol " + options.alpn + ": " + takeOpenSslReason();
    }
    SSL_set_connect_state(ssl);
    return "";
}

// Slots may call back in while a step emits; those calls only record what is
// wanted and set again, and the outermost call does the work. A slot that
// throws leaves the flag down, so the next call goes on where this one
// stopped; one that destroyed the client leaves nothing to touch.
void TlsClient::Impl::drive() {
    if (driving) {
        again = true;
        return;
    }
    bool destroyed = false;
    gone = &destroyed;
    driving = true;
    interrupted = false;
    try {
        do {
            again = false;
            step();
        } while (again);
    } catch (const Destroyed&) {
        return;
    } catch (...) {
        if (!destroyed) {
            keepLent();
            interrupted = true;
            driving = false;
            gone = nullptr;
        }
        throw;
    }
    keepLent();
    driving = false;
    gone = nullptr;
    trim();
}

void TlsClient::Impl::step() {
    settle();
    if (state == Handshaking) handshake();
    if (state == Connected) sendHeld();
    if (state == Connected && connectedOwed) {
        connectedOwed = false;
        emit(owner.sigConnected);
    }
    if (state == Connected) receive();
    if (state == Closed && closeNotifyWanted) {
        sendHeld();
        closeNotifyWanted = false;
        if (state == Closed) sendCloseNotify();
    }
}

// Emits what is owed from earlier work, in the order it was produced.
void TlsClient::Impl::settle() {
    flushToNetwork();
    if (!received.empty()) {
        std::string plaintext;
        plaintext.swap(received);
        deliver(plaintext.data(), plaintext.size());
    }
    if (errorOwed) {
        errorOwed = false;
        emit(owner.sigError, std::string(error));
    }
    if (closedOwed) {
        closedOwed = false;
        emit(owner.sigClosed);
    }
}

template <typename Signal, typename... Args>
void TlsClient::Impl::emit(Signal& signal, Args... args) {
    bool* destroyed = gone;
    signal.emit(args...);
    if (*destroyed) throw Destroyed{};
}

void TlsClient::Impl::sendCloseNotify() {
    FreshErrorQueue fresh;
    // Only ours is sent; the server's is not waited for.
    SSL_shutdown(ssl);
    ERR_clear_error();
    flushToNetwork();
}

void TlsClient::Impl::handshake() {
    if (!ssl) {
        std::string problem = setUp();
        if (!problem.empty()) return fail(Failure::Setup, "TLS set-up failed: " + problem);
    }
    FreshErrorQueue fresh;
    int result = SSL_do_handshake(ssl);
    if (result == 1 && SSL_get_verify_result(ssl) == X509_V_OK) {
        flushToNetwork();
        if (state != Handshaking) return;
        // The held plaintext goes out next, then sigConnected.
        state = Connected;
        verified = true;
        connectedOwed = true;
    } else if (result != 1 && SSL_get_error(ssl, result) == SSL_ERROR_WANT_READ) {
        flushToNetwork();
    } else {
        failHandshake();
    }
}

void TlsClient::Impl::failHandshake() {
    long verdict = SSL_get_verify_result(ssl);
    if (verdict != X509_V_OK) {
        ERR_clear_error();
        fail(Failure::Certificate,
             "certificate verification failed for " + options.hostName + ": " + X509_verify_cert_error_string(verdict));
    } else {
        fail(Failure::Handshake, "TLS handshake failed: " + takeOpenSslReason());
    }
}

// Called when Connected, or Closed by close() from Connected. Each record
// goes out as it is made.
void TlsClient::Impl::sendHeld() {
    while (state != Failed && (lentSize > 0 || !held.empty())) {
        FreshErrorQueue fresh;
        const char* text = lentSize > 0 ? lent : held.data();
        const std::size_t size = lentSize > 0 ? lentSize : held.size();
        int written = SSL_write(ssl, text, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
        if (written > 0) {
            if (lentSize > 0) {
                lent += written;
                lentSize -= static_cast<std::size_t>(written);
            } else {
                held.take(static_cast<std::size_t>(written));
            }
            flushToNetwork();
        } else if (SSL_get_error(ssl, written) == SSL_ERROR_WANT_READ) {
            flushToNetwork();
            return;
        } else {
            fail(Failure::Connection, "TLS connection failed: " + takeOpenSslReason());
        }
    }
}

void TlsClient::Impl::receive() {
    char plaintext[16384];  // one TLS record's worth
    while (state == Connected) {
        FreshErrorQueue fresh;
        int got = SSL_read(ssl, plaintext, sizeof plaintext);
        int outcome = got > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, got);
        if (outcome == SSL_ERROR_NONE) {
            // Whatever OpenSSL answered while reading (a key update, the
            // refusal of a renegotiation) goes out before the plaintext.
            if (network.out.empty()) {
                deliver(plaintext, static_cast<std::size_t>(got));
            } else {
                received.assign(plaintext, static_cast<std::size_t>(got));
                settle();
            }
        } else if (outcome == SSL_ERROR_WANT_READ) {
            flushToNetwork();
            return;
        } else if (outcome == SSL_ERROR_ZERO_RETURN) {
            state = Closed;
            dropPlaintext();
            closedOwed = true;
            sendCloseNotify();
            settle();
        } else {
            fail(Failure::Connection, "TLS connection failed: " + takeOpenSslReason());
        }
    }
}

void TlsClient::Impl::deliver(const char* data, std::size_t len) {
    if (state == Connected) emit(owner.sigToApplication, data, len);
}

void TlsClient::Impl::fail(Failure kind, const std::string& reason) {
    state = Failed;
    failure = kind;
    dropPlaintext();
    error = reason;
    errorOwed = true;
    // The alert OpenSSL queued tells the server why, before sigError; it
    // carries no plaintext.
    settle();
}

void TlsClient::Impl::flushToNetwork() {
    if (network.out.empty()) return;
    // The bytes live here until the emission ends, even if a slot destroys
    // the client; the buffer is kept for the next record otherwise.
    std::string bytes;
    bytes.swap(network.out);
    emit(owner.sigToNetwork, static_cast<const char*>(bytes.data()), bytes.size());
    bytes.clear();
    if (network.out.empty()) network.out.swap(bytes);
}

void TlsClient::Impl::markClosed() {
    if (state == Closed || state == Failed) return;
    // Plaintext written while Connected was only waiting for a running
    // emission to end; it goes out before the close_notify. Before the
    // handshake is done nothing is verified, so nothing is sent.
    closeNotifyWanted = state == Connected;
    if (!closeNotifyWanted) dropPlaintext();
    state = Closed;
}

void TlsClient::Impl::dropPlaintext() {
    held.clear();
    lent = nullptr;
    lentSize = 0;
}

// Called as the outermost call ends: the caller's buffer is not ours after it.
void TlsClient::Impl::keepLent() {
    if (lentSize > 0) {
        std::string rest(lent, lentSize);
        rest.append(held.data(), held.size());
        held.clear();
        held.append(rest.data(), rest.size());
    }
    lent = nullptr;
    lentSize = 0;
}

// An idle connection keeps no buffers: record buffers are OpenSSL's to
// release (SSL_MODE_RELEASE_BUFFERS), these are ours.
void TlsClient::Impl::trim() {
    network.in.trim();
    held.trim();
    if (network.out.empty()) std::string().swap(network.out);
}

}  // namespace corvane
