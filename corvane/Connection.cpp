#include <corvane/Connection.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <corvane/TlsClient.h>
#include <corvane/detail/ConnectionSettings.h>

// The connection routes the bytes between the transport, the TLS layer and
// the session, and turns what each of them reports into one end. The slots
// may destroy the connection at any point, so the state lives apart from it
// (Impl) and outlives it until the outermost call on the stack returns
// (Frame).

namespace corvane {

using Kind = Ending::Kind;

struct Connection::Impl : sigc::trackable {
    Impl(Connection& connection, Settings given);

    class Frame;

    void start(Tls how);
    void push(const char* data, std::size_t len);
    void transportClosed(const std::string& reason);
    void stop();

    // The session's side.
    void transmit(const char* text);
    void startTls();
    void sessionEnded(const Ending& end);
    // The TLS layer's side.
    void tlsToNetwork(const char* data, std::size_t len);
    void tlsToSession(const char* data, std::size_t len);
    void tlsConnected();
    void tlsFailed(const std::string& reason);
    void tlsClosed();

    bool running() const { return started && !ended; }
    void openTls(bool direct);
    void retireTls();
    void send(const char* data, std::size_t len);
    // Ends the stream for a cause the session cannot see: it closes its
    // stream, and its end is reported as cause.
    void endWith(const Ending& cause);
    // Takes end as the end of the attempt: TLS is closed after the session's
    // last bytes, and sigEnded owed.
    void finish(const Ending& end);
    // Fires the sigEnded owed, from the outermost call.
    void settle();
    // The connection is gone while a call still runs: nothing more leaves
    // and the session dispatches nothing more of the running push.
    void abandon();

    Connection* owner;  // null once the connection is destroyed
    Settings settings;
    bool started = false;
    bool ended = false;
    bool endOwed = false;
    // Nothing leaves: before the first start(), and once sigEnded has fired.
    bool silent = true;
    // The transport is closed: nothing can leave.
    bool transportGone = false;
    Ending ending;
    Ending overridingCause;
    // The calls of this connection on the stack, and whether the outermost
    // one may free the state (not when it is a slot the session fired from
    // the application's own call: the session is still running then).
    int depth = 0;
    // TLS layers of earlier attempts that may still be emitting.
    std::vector<std::unique_ptr<TlsClient>> retired;
    std::unique_ptr<TlsClient> tls;
    // Last, so that it is destroyed first: the closing tag its destructor
    // sends reaches a connection that still has all its parts (and drops it).
    Session session;
};

// One call of the application's (Entry) or of the session's (FromSession)
// into the connection.
class Connection::Impl::Frame {
public:
    enum Origin { Entry, FromSession };

    Frame(Impl& state, Origin origin) : impl(state), mayFree(origin == Entry) { ++impl.depth; }
    ~Frame() {
        if (--impl.depth > 0) return;
        if (impl.owner)
            impl.retired.clear();
        else if (mayFree)
            delete &impl;
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Called last in the frame: the outermost call delivers the end.
    void settle() {
        if (impl.depth == 1) impl.settle();
    }

private:
    Impl& impl;
    const bool mayFree;
};

Connection::Impl::Impl(Connection& connection, Settings given) : owner(&connection), settings(std::move(given)) {
    session.sigTransmitXML.connect(sigc::mem_fun(*this, &Impl::transmit));
    session.sigStartTls.connect(sigc::mem_fun(*this, &Impl::startTls));
    session.sigEnded.connect(sigc::mem_fun(*this, &Impl::sessionEnded));
}

void Connection::Impl::start(Tls how) {
    Frame frame(*this, Frame::Entry);
    if (!running()) {
        started = true;
        ended = false;
        endOwed = false;
        transportGone = false;
        ending = Ending();
        overridingCause = Ending();
        retireTls();
        const std::string problem = detail::settingsProblem(settings, how);
        if (!problem.empty()) {
            finish(Ending{Kind::Settings, "", problem, 0});
        } else {
            silent = false;
            session.setAllowPlaintext(how == Tls::UnsafePlaintext);
            session.setEncryptedTransport(how == Tls::Direct);
            // With direct TLS the stream header waits in the TLS layer until
            // the certificate is verified.
            if (how == Tls::Direct) openTls(true);
            session.connect(settings.domain, settings.login, settings.user, settings.resource, settings.password,
                            settings.registerAccount, true);
            if (how == Tls::Direct && owner && running()) tls->start();
        }
    }
    frame.settle();
}

void Connection::Impl::push(const char* data, std::size_t len) {
    Frame frame(*this, Frame::Entry);
    if (running()) {
        if (tls)
            tls->pushFromNetwork(data, len);
        else
            session.push(data, static_cast<long>(len));
    }
    frame.settle();
}

void Connection::Impl::transportClosed(const std::string& reason) {
    Frame frame(*this, Frame::Entry);
    if (running()) {
        transportGone = true;
        const Ending lost{Kind::ConnectionLost, "", reason.empty() ? "the connection was closed" : reason, 0};
        overridingCause = lost;
        // Unlike an end the session could send, a lost connection leaves a
        // stream the server may keep for resumption.
        session.connectionLost(lost.text);
        if (!ended) finish(lost);
    } else if (started) {
        // After the end (stop(), say) what the server still sent is not
        // read: the stanzas its last acknowledgement would have covered are
        // handed back now rather than at the next start().
        session.connectionLost();
    }
    frame.settle();
}

void Connection::Impl::stop() {
    Frame frame(*this, Frame::Entry);
    if (running()) {
        session.disconnect();
        // A session that had nothing to close reports no end of its own.
        if (!ended) finish(Ending{Kind::ClosedByApplication, "", "", 0});
    }
    frame.settle();
}

void Connection::Impl::transmit(const char* text) {
    Frame frame(*this, Frame::FromSession);
    if (tls)
        tls->write(text, std::strlen(text));
    else
        send(text, std::strlen(text));
    frame.settle();
}

void Connection::Impl::startTls() {
    Frame frame(*this, Frame::FromSession);
    if (running() && !tls) {
        openTls(false);
        tls->start();
    }
    frame.settle();
}

void Connection::Impl::sessionEnded(const Ending& end) {
    Frame frame(*this, Frame::FromSession);
    if (running()) {
        Ending result = overridingCause.kind != Kind::None ? overridingCause : end;
        if (result.kind == Kind::Tls && tls && tls->getFailure() == TlsClient::Failure::Certificate)
            result.kind = Kind::Certificate;
        finish(result);
    }
    frame.settle();
}

void Connection::Impl::tlsToNetwork(const char* data, std::size_t len) { send(data, len); }

void Connection::Impl::tlsToSession(const char* data, std::size_t len) {
    if (owner && running()) session.push(data, static_cast<long>(len));
}

void Connection::Impl::tlsConnected() {
    // With direct TLS the session is not waiting for it, and this does nothing.
    if (running()) session.tlsStarted();
}

void Connection::Impl::tlsFailed(const std::string& reason) {
    if (!running()) return;
    // The session ends a login that waited for the handshake itself; a
    // failure it does not take (direct TLS) ends the stream here.
    session.tlsFailed(reason);
    if (running()) {
        const bool certificate = tls && tls->getFailure() == TlsClient::Failure::Certificate;
        endWith(Ending{certificate ? Kind::Certificate : Kind::Tls, "", reason, 0});
    }
}

void Connection::Impl::tlsClosed() {
    if (running())
        endWith(Ending{Kind::ConnectionLost, "", "the server closed the TLS connection without closing its stream", 0});
}

void Connection::Impl::openTls(bool direct) {
    tls = std::make_unique<TlsClient>(detail::tlsOptionsFor(settings, direct));
    tls->sigToNetwork.connect(sigc::mem_fun(*this, &Impl::tlsToNetwork));
    tls->sigToApplication.connect(sigc::mem_fun(*this, &Impl::tlsToSession));
    tls->sigConnected.connect(sigc::mem_fun(*this, &Impl::tlsConnected));
    tls->sigError.connect(sigc::mem_fun(*this, &Impl::tlsFailed));
    tls->sigClosed.connect(sigc::mem_fun(*this, &Impl::tlsClosed));
}

// The layer of the last attempt may be inside one of its emissions: it is
// freed once the outermost call returns, and carries nothing more meanwhile.
void Connection::Impl::retireTls() {
    if (!tls) return;
    tls->sigToNetwork.clear();
    tls->sigToApplication.clear();
    tls->sigConnected.clear();
    tls->sigError.clear();
    tls->sigClosed.clear();
    retired.push_back(std::move(tls));
}

void Connection::Impl::send(const char* data, std::size_t len) {
    if (silent || transportGone || !owner) return;
    owner->sigToNetwork.emit(data, len);
}

void Connection::Impl::endWith(const Ending& cause) {
    overridingCause = cause;
    session.disconnect();
    if (!ended) finish(cause);
}

void Connection::Impl::finish(const Ending& end) {
    if (ended) return;
    ended = true;
    ending = end;
    endOwed = true;
    // After the session's closing tag, our close_notify; nothing once the
    // handshake or the connection failed.
    if (tls && !transportGone) tls->close();
}

void Connection::Impl::settle() {
    while (endOwed && owner) {
        endOwed = false;
        silent = true;
        // A copy: a slot that starts again changes the connection's own.
        const Ending delivered = ending;
        owner->sigEnded.emit(delivered);
    }
}

void Connection::Impl::abandon() {
    owner = nullptr;
    // Stops the parse of a running push after the stanza being dispatched.
    session.reset();
}

Connection::Connection(Settings settings) : impl(new Impl(*this, std::move(settings))) {}

Connection::~Connection() {
    if (impl->depth == 0) {
        impl->owner = nullptr;
        delete impl;
    } else {
        impl->abandon();
    }
}

void Connection::start() { impl->start(impl->settings.tls); }

void Connection::start(Tls how) { impl->start(how); }

void Connection::push(const char* data, std::size_t len) { impl->push(data, len); }

void Connection::transportClosed(const std::string& reason) { impl->transportClosed(reason); }

void Connection::stop() { impl->stop(); }

Session& Connection::session() { return impl->session; }

const Session& Connection::session() const { return impl->session; }

const Connection::Settings& Connection::settings() const { return impl->settings; }

void Connection::setSettings(const Settings& settings) {
    if (!impl->running()) impl->settings = settings;
}

bool Connection::isEnded() const { return impl->started && impl->ended; }

const Ending& Connection::ending() const { return impl->ending; }

bool Connection::isEncrypted() const { return impl->tls && impl->tls->getState() == TlsClient::Connected; }

std::string Connection::tlsProtocol() const { return isEncrypted() ? impl->tls->getProtocol() : ""; }

}  // namespace corvane
