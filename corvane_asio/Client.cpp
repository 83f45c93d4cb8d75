#include <corvane_asio/Client.h>

#include <array>
#include <random>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <corvane/ServiceEndpoints.h>

namespace corvane::asio {

using boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

Backoff::Random defaultRandom() {
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    return [engine](std::uint32_t bound) { return std::uniform_int_distribution<std::uint32_t>(0, bound)(*engine); };
}

std::string place(const std::string& host, std::uint16_t port) { return host + ":" + std::to_string(port); }

// One TCP connection and the bytes on their way out through it. A stream's
// link outlives the stream until what was written has left (the closing
// tag, a close_notify), so a new connection never waits for an old one.
struct Link : std::enable_shared_from_this<Link> {
    explicit Link(tcp::socket connected) : socket(std::move(connected)) {}

    tcp::socket socket;
    std::string writing;  // handed to the socket
    std::string pending;  // queued behind it, in order
    bool busy = false;
    bool broken = false;  // a write failed: nothing more is written
    enum class After { Nothing, HalfClose, Close } after = After::Nothing;
    std::array<char, 16384> buffer;

    void write(const char* data, std::size_t len) {
        if (!socket.is_open() || broken) return;
        pending.append(data, len);
        if (!busy) flush();
    }

    // Once everything queued has left: shut the sending side (the server
    // still answers with its closing tag) or close the socket.
    void finish(After what) {
        after = what;
        if (!busy) flushed();
    }

    void close() {
        boost::system::error_code ignored;
        socket.close(ignored);
    }

private:
    void flush() {
        busy = true;
        writing.swap(pending);
        pending.clear();
        boost::asio::async_write(socket, boost::asio::buffer(writing),
                                 [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                     self->busy = false;
                                     if (error) {
                                         self->broken = true;
                                         self->pending.clear();
                                         // The reading side stays open while the stream lives:
                                         // what the server sent before it closed the connection
                                         // (a stream error, say) is still read, and the read's
                                         // end then ends the stream.
                                         if (self->after == After::Close) self->close();
                                         return;
                                     }
                                     if (!self->pending.empty())
                                         self->flush();
                                     else
                                         self->flushed();
                                 });
    }

    void flushed() {
        boost::system::error_code ignored;
        if (after == After::HalfClose)
            socket.shutdown(tcp::socket::shutdown_send, ignored);
        else if (after == After::Close)
            close();
    }
};

}  // namespace

struct Client::Impl : std::enable_shared_from_this<Impl> {
    Impl(Client& client, boost::asio::io_context& context, Settings chosen)
        : owner(&client),
          io(context),
          settings(std::move(chosen)),
          random(settings.random ? settings.random : defaultRandom()),
          connection(settings.connection),
          resolver(context, settings.dns),
          connector(context, settings.connect),
          backoff(settings.reconnectMinimum, settings.reconnectMaximum, random),
          sendIdle(context),
          receiveIdle(context),
          retry(context),
          closing(context) {
        connection.sigToNetwork.connect([this](const char* data, std::size_t len) { toNetwork(data, len); });
        connection.sigEnded.connect([this](const Ending& ending) { ended(ending); });
        connection.session().sigConnected.connect([this](const orlix::Element&) { online(); });
        // A resumed stream is online without a new login, so no sigConnected.
        connection.session().sigStreamManagement.connect([this](StreamManagement::Outcome outcome) {
            if (outcome == StreamManagement::Outcome::Resumed) online();
        });
        connection.session().sigStartTls.connect([this] { setState(State::Tls, true); });
    }

    Client* owner;  // null once the Client is destroyed: nothing fires then
    boost::asio::io_context& io;
    Settings settings;
    Backoff::Random random;
    Connection connection;
    Resolver resolver;
    Connector connector;
    Backoff backoff;

    std::shared_ptr<Link> link;  // the current stream's connection
    std::vector<ServiceEndpoint> endpoints;
    std::size_t endpoint = 0;
    Progress progress;
    bool streamLive = false;  // a start() of the connection has not ended yet
    bool wasOnline = false;   // the current stream logged in
    bool stopping = false;
    bool fellBack = false;  // no SRV record: the domain itself is the place

    // The last failure of the attempt in progress, reported if no place works.
    Stop failure;

    boost::asio::steady_timer sendIdle;
    boost::asio::steady_timer receiveIdle;
    boost::asio::steady_timer retry;
    boost::asio::steady_timer closing;
    Clock::time_point lastSent;
    Clock::time_point lastReceived;
    Clock::time_point pingSent;
    bool pingOutstanding = false;
    unsigned pings = 0;

    // Fires a signal of the Client; false when there is no Client (any more).
    template <class Fire>
    bool fire(Fire signal) {
        if (!owner) return false;
        const auto keep = shared_from_this();  // a slot may destroy the Client, and with it the last owner
        signal(*owner);
        return owner != nullptr;
    }

    bool setState(State state, bool keepPlace = false) {
        if (!keepPlace) {
            progress.host.clear();
            progress.port = 0;
        }
        progress.state = state;
        progress.wait = std::chrono::milliseconds(0);
        return fire([this](Client& c) { c.sigState.emit(progress); });
    }

    void attempt();
    void serviceRecords(const std::vector<ServiceRecord>& records);
    void tryPlace(std::size_t index);
    void addresses(const Resolver::Addresses& found);
    void connected(const boost::system::error_code& error, tcp::socket socket);
    void read(const std::shared_ptr<Link>& from);
    void received(const std::shared_ptr<Link>& from, const boost::system::error_code& error, std::size_t len);
    void toNetwork(const char* data, std::size_t len);
    void ended(const Ending& ending);
    void online();
    void placeFailed(const Stop& why);
    void attemptFailed();
    void waitAndRetry();
    void finish(const Stop& stop);
    void quiet();
    void beginStop();
    void detach();

    void armSendIdle(Clock::time_point from);
    void armReceiveIdle(Clock::time_point at);
};

void Client::Impl::attempt() {
    failure = Stop{Stop::Reason::Unreachable, {}, "no place to connect to"};
    fellBack = false;
    if (!settings.host.empty()) {
        const bool direct = settings.connection.tls == Connection::Tls::Direct;
        endpoints = {{settings.host, settings.port ? settings.port : defaultClientPort, direct}};
        tryPlace(0);
        return;
    }
    if (!setState(State::Resolving)) return;
    resolver.resolveService(settings.connection.domain,
                            [this](const std::vector<ServiceRecord>& records) { serviceRecords(records); });
}

void Client::Impl::serviceRecords(const std::vector<ServiceRecord>& records) {
    fellBack = records.empty();
    endpoints = orderServiceEndpoints(settings.connection.domain, records, random);
    if (endpoints.empty()) {
        finish(
            {Stop::Reason::NoService, {}, settings.connection.domain + " offers no client service (SRV target \".\")"});
        return;
    }
    tryPlace(0);
}

void Client::Impl::tryPlace(std::size_t index) {
    if (index >= endpoints.size()) {
        attemptFailed();
        return;
    }
    endpoint = index;
    const ServiceEndpoint& to = endpoints[index];
    progress.host = to.host;
    progress.port = to.port;
    if (!setState(State::Connecting, true)) return;
    resolver.resolveAddresses(to.host, to.port, [this](const Resolver::Addresses& found) { addresses(found); });
}

void Client::Impl::addresses(const Resolver::Addresses& found) {
    const ServiceEndpoint& to = endpoints[endpoint];
    if (found.status != Resolver::Addresses::Status::Found) {
        const bool missing = found.status == Resolver::Addresses::Status::NotFound;
        placeFailed({missing ? Stop::Reason::NameNotFound : Stop::Reason::ResolverFailed,
                     {},
                     "no address for " + to.host + ": " + found.error});
        return;
    }
    connector.connect(interleaveFamilies(found.endpoints),
                      [this](const boost::system::error_code& error, tcp::socket socket, const tcp::endpoint&) {
                          connected(error, std::move(socket));
                      });
}

void Client::Impl::connected(const boost::system::error_code& error, tcp::socket socket) {
    const ServiceEndpoint& to = endpoints[endpoint];
    if (error) {
        placeFailed(
            {Stop::Reason::Unreachable, {}, "cannot connect to " + place(to.host, to.port) + ": " + error.message()});
        return;
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    link = std::make_shared<Link>(std::move(socket));
    read(link);
    wasOnline = false;
    if (!setState(to.directTls ? State::Tls : State::LoggingIn, true)) return;
    Connection::Tls how = settings.connection.tls;
    if (to.directTls)
        how = Connection::Tls::Direct;
    else if (how == Connection::Tls::Direct)
        how = Connection::Tls::StartTls;
    streamLive = true;
    connection.start(how);
}

void Client::Impl::read(const std::shared_ptr<Link>& from) {
    from->socket.async_read_some(
        boost::asio::buffer(from->buffer),
        [weak = weak_from_this(), from](const boost::system::error_code& error, std::size_t len) {
            // A link that is no longer current closes itself once
            // what it holds has left.
            const auto self = weak.lock();
            if (self && from == self->link) self->received(from, error, len);
        });
}

void Client::Impl::received(const std::shared_ptr<Link>& from, const boost::system::error_code& error,
                            std::size_t len) {
    const auto keep = shared_from_this();  // a slot may destroy the Client
    if (error) {
        from->close();
        link.reset();
        if (stopping) {
            finish({});
            return;
        }
        if (streamLive)
            connection.transportClosed(error == boost::asio::error::eof ? "the server closed the connection"
                                                                        : error.message());
        return;
    }
    lastReceived = Clock::now();
    connection.push(from->buffer.data(), len);
    if (!owner || from != link) return;
    if (progress.state == State::Tls && connection.isEncrypted() && !setState(State::LoggingIn, true)) return;
    read(from);
}

void Client::Impl::toNetwork(const char* data, std::size_t len) {
    if (!link) return;
    link->write(data, len);
    lastSent = Clock::now();
}

void Client::Impl::ended(const Ending& ending) {
    streamLive = false;
    sendIdle.cancel();
    receiveIdle.cancel();
    pingOutstanding = false;
    const bool loggedIn = wasOnline;
    wasOnline = false;
    // What the stream wrote last still leaves; the socket is closed after it.
    if (link) {
        link->finish(stopping ? Link::After::HalfClose : Link::After::Close);
        if (!stopping) link.reset();
    }
    if (!fire([&](Client& c) { c.sigStreamEnded.emit(ending); }) || stopping) return;
    if (isFinal(ending)) {
        finish({Stop::Reason::StreamEnded, ending, describe(ending)});
        return;
    }
    // The handlers of the connection's call run on; the next step does not.
    boost::asio::post(io, [weak = weak_from_this(), ending, loggedIn] {
        const auto self = weak.lock();
        if (!self || !self->owner || self->stopping) return;
        const Stop why{Stop::Reason::StreamEnded, ending, describe(ending)};
        if (loggedIn) {
            self->failure = why;
            self->attemptFailed();
        } else {
            self->placeFailed(why);
        }
    });
}

void Client::Impl::online() {
    wasOnline = true;
    backoff.reset();
    if (!setState(State::Online, true)) return;
    const Clock::time_point now = Clock::now();
    lastSent = lastReceived = now;
    armSendIdle(now);
    if (settings.pingAfter.count() > 0) armReceiveIdle(now + settings.pingAfter);
}

void Client::Impl::armSendIdle(Clock::time_point from) {
    if (settings.keepalive.count() <= 0) return;
    sendIdle.expires_at(from + settings.keepalive);
    sendIdle.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
        const auto self = weak.lock();
        if (error || !self || !self->wasOnline) return;
        if (Clock::now() - self->lastSent >= self->settings.keepalive) self->connection.session() << " ";
        if (self->wasOnline) self->armSendIdle(self->lastSent);
    });
}

// The receiving side's one timer: a ping once nothing has arrived for
// pingAfter, then the verdict pingTimeout later. Arrivals only note the time,
// so a busy stream costs no timer work.
void Client::Impl::armReceiveIdle(Clock::time_point at) {
    receiveIdle.expires_at(at);
    receiveIdle.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
        const auto self = weak.lock();
        if (error || !self || !self->wasOnline) return;
        const Clock::time_point now = Clock::now();
        if (self->pingOutstanding) {
            if (self->lastReceived > self->pingSent) {
                self->pingOutstanding = false;
                self->armReceiveIdle(self->lastReceived + self->settings.pingAfter);
                return;
            }
            const std::string why =
                "no answer to a ping within " + std::to_string(self->settings.pingTimeout.count()) + " ms";
            if (self->link) self->link->close();
            self->link.reset();
            self->connection.transportClosed(why);
            return;
        }
        if (now - self->lastReceived < self->settings.pingAfter) {
            self->armReceiveIdle(self->lastReceived + self->settings.pingAfter);
            return;
        }
        self->pingOutstanding = true;
        self->pingSent = now;
        const std::string ping = "<iq type='get' id='keepalive-" + std::to_string(++self->pings) + "' to='" +
                                 self->settings.connection.domain + "'><ping xmlns='urn:xmpp:ping'/></iq>";
        self->connection.session() << ping.c_str();
        if (self->wasOnline) self->armReceiveIdle(now + self->settings.pingTimeout);
    });
}

void Client::Impl::placeFailed(const Stop& why) {
    failure = why;
    // A domain without SRV records and without addresses does not exist:
    // an answer, not a fault of the network, so not retried.
    if (why.reason == Stop::Reason::NameNotFound && fellBack) {
        finish(failure);
        return;
    }
    tryPlace(endpoint + 1);
}

void Client::Impl::attemptFailed() {
    if (settings.reconnect && !isFinal(failure.ending))
        waitAndRetry();
    else
        finish(failure);
}

void Client::Impl::waitAndRetry() {
    const std::chrono::milliseconds wait = backoff.next();
    progress = {State::Waiting, {}, 0, wait};
    if (!fire([this](Client& c) { c.sigState.emit(progress); })) return;
    retry.expires_after(wait);
    retry.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
        if (const auto self = weak.lock(); self && !error && self->owner && !self->stopping) self->attempt();
    });
}

void Client::Impl::quiet() {
    resolver.cancel();
    connector.cancel();
    retry.cancel();
    sendIdle.cancel();
    receiveIdle.cancel();
    closing.cancel();
}

void Client::Impl::finish(const Stop& stop) {
    quiet();
    if (link) {
        link->close();
        link.reset();
    }
    stopping = false;
    if (setState(State::Stopped)) fire([&](Client& c) { c.sigStopped.emit(stop); });
}

void Client::Impl::beginStop() {
    quiet();
    if (!streamLive || !link) {
        finish({});
        return;
    }
    // The closing tag leaves, then the sending side is shut; received()
    // finishes when the server closes its side, or the wait does.
    connection.stop();
    closing.expires_after(settings.closeWait);
    closing.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
        if (const auto self = weak.lock(); self && !error && self->stopping) self->finish({});
    });
}

void Client::Impl::detach() {
    owner = nullptr;
    quiet();
    if (streamLive && link) {
        boost::asio::post(
            io,
            [self = shared_from_this()] {
                self->stopping = true;
                self->connection.stop();
                if (self->link) self->link->finish(Link::After::Close);
            });
    } else if (link) {
        link->close();
    }
}

Client::Client(boost::asio::io_context& io, Settings settings)
    : impl_(std::make_shared<Impl>(*this, io, std::move(settings))) {}

// Nothing leaves a destructor: a cancellation that fails leaves its handler
// to find the client gone.
Client::~Client() {
    try {
        impl_->detach();
    } catch (...) {}
}

void Client::start() {
    if (impl_->progress.state != State::Stopped) return;
    impl_->stopping = false;
    impl_->backoff.reset();
    // From the loop, so that no signal fires inside this call.
    impl_->progress.state = State::Resolving;
    boost::asio::post(impl_->io, [weak = std::weak_ptr<Impl>(impl_)] {
        if (const auto self = weak.lock(); self && self->owner && !self->stopping) self->attempt();
    });
}

void Client::stop() {
    if (impl_->progress.state == State::Stopped || impl_->stopping) return;
    impl_->stopping = true;
    // Not inside a call of the connection that may be running now.
    boost::asio::post(impl_->io, [weak = std::weak_ptr<Impl>(impl_)] {
        if (const auto self = weak.lock(); self && self->owner) self->beginStop();
    });
}

Client::State Client::state() const { return impl_->progress.state; }

Connection& Client::connection() { return impl_->connection; }

bool Client::isFinal(const Ending& ending) {
    switch (ending.kind) {
        case Ending::Kind::Settings:
        case Ending::Kind::Certificate:
        case Ending::Kind::NoSafeLogin:
        case Ending::Kind::AuthenticationRefused:
        case Ending::Kind::RegistrationRefused:
            return true;
        case Ending::Kind::StreamError:
            return ending.condition == "conflict" || ending.condition == "not-authorized";
        default:
            return false;
    }
}

std::string describe(const Client::Progress& progress) {
    const std::string at = place(progress.host, progress.port);
    switch (progress.state) {
        case Client::State::Stopped:
            return "stopped";
        case Client::State::Resolving:
            return "resolving";
        case Client::State::Connecting:
            return "connecting to " + at;
        case Client::State::Tls:
            return "TLS with " + at;
        case Client::State::LoggingIn:
            return "logging in at " + at;
        case Client::State::Online:
            return "online at " + at;
        case Client::State::Waiting:
            break;
    }
    const auto ms = progress.wait.count();
    return "waiting " + std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s before the next try";
}

std::string describe(const Client::Stop& stop) {
    return stop.reason == Client::Stop::Reason::Stopped ? "stopped" : stop.text;
}

}  // namespace corvane::asio
