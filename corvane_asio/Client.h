#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <sigc++/sigc++.h>

#include <corvane/Connection.h>
#include <corvane/Ending.h>
#include <corvane_asio/Api.h>
#include <corvane_asio/Backoff.h>
#include <corvane_asio/Connector.h>
#include <corvane_asio/Resolver.h>

namespace corvane::asio {

/// A client connection that runs on a network by itself, on the
/// application's io_context: it finds the server (DNS SRV records of
/// _xmpp-client._tcp and _xmpps-client._tcp, or the host it is given),
/// connects to each place in turn until one logs in, keeps the connection
/// alive, notices when it has died, and reconnects when asked to. No thread
/// is started; every signal fires from the io_context's handlers.
///
/// The certificate is checked against the account's domain (or the
/// connection settings' certificateName), never against an SRV target.
///
/// The Client may be destroyed at any time, also from inside its own signals
/// or those of its session: nothing fires afterwards; a stream that is open
/// then still gets its closing tag, written by the io_context once the
/// running handler has returned.
class CORVANE_ASIO_API Client : public sigc::trackable {
public:
    struct Settings {
        /// The account and how to log in. tls is the protection of the
        /// places that are not direct TLS (StartTls unless told otherwise);
        /// SRV records of _xmpps-client._tcp always use direct TLS.
        Connection::Settings connection;
        /// A host to connect to instead of looking up SRV records; its port
        /// (5222 when 0) is direct TLS when connection.tls is Tls::Direct.
        std::string host;
        std::uint16_t port = 0;
        Resolver::Settings dns;
        Connector::Settings connect;
        /// A whitespace goes out when nothing has been sent for this long
        /// while online; zero for never.
        std::chrono::milliseconds keepalive{std::chrono::seconds(60)};
        /// A ping (XEP-0199) goes out when nothing has arrived for this long
        /// while online, and the connection counts as lost when nothing
        /// arrives within pingTimeout after it; zero for never.
        std::chrono::milliseconds pingAfter{std::chrono::seconds(120)};
        std::chrono::milliseconds pingTimeout{std::chrono::seconds(30)};
        /// Whether a lost connection, or a failed attempt, is followed by a new
        /// one after a wait between reconnectMinimum and reconnectMaximum
        /// (see Backoff). Never after the kinds of end that another try
        /// cannot mend (see isFinal).
        bool reconnect = false;
        std::chrono::milliseconds reconnectMinimum{std::chrono::seconds(1)};
        std::chrono::milliseconds reconnectMaximum{std::chrono::seconds(60)};
        /// After stop(), how long the server gets to close its side before
        /// the socket is closed anyway.
        std::chrono::milliseconds closeWait{std::chrono::seconds(2)};
        /// Draws a number in [0, bound]; for the SRV weights and the backoff's
        /// jitter. Empty for a generator seeded from std::random_device.
        Backoff::Random random;
    };

    /// What the client is doing, for a program to show.
    enum class State : int {
        Stopped = 0,  ///< before start(), and after sigStopped
        Resolving,    ///< looking up the domain's SRV records
        Connecting,   ///< to host:port (looking up its addresses, then connecting)
        Tls,          ///< setting up TLS with host:port
        LoggingIn,    ///< the stream is open: logging in
        Online,       ///< logged in, or a lost stream resumed
        Waiting       ///< waiting `wait` before the next try
    };
    struct Progress {
        State state = State::Stopped;
        std::string host;  ///< for Connecting, Tls, LoggingIn and Online; "" otherwise
        std::uint16_t port = 0;
        std::chrono::milliseconds wait{0};  ///< for Waiting
    };

    /// Why the client stopped.
    struct Stop {
        enum class Reason : int {
            Stopped = 0,     ///< stop() was called
            StreamEnded,     ///< a stream ended and no new one follows: see ending
            NoService,       ///< the domain's SRV records say it offers no client service
            NameNotFound,    ///< no address exists for the server's name (text says which)
            ResolverFailed,  ///< the name servers did not answer (text says why)
            Unreachable      ///< no address of any place took the connection (text says why)
        };
        Reason reason = Reason::Stopped;
        /// For StreamEnded, the stream's end; Kind::None otherwise.
        Ending ending;
        /// One line for a person.
        std::string text;
    };

    /// Throws std::runtime_error for DNS settings that cannot work.
    Client(boost::asio::io_context& io, Settings settings);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    /// Starts finding the server and connecting; ignored unless Stopped.
    void start();
    /// Logs out: the closing tag goes out when a stream is open, and
    /// sigStopped(Reason::Stopped) fires once the server has closed its side
    /// (or closeWait has passed). Whatever is pending is cancelled. Ignored
    /// when Stopped.
    void stop();

    State state() const;
    /// The connection object: its session holds the roster, presence,
    /// messages and queries; send through connection().session().
    Connection& connection();

    /// Fires on every change of state.
    sigc::signal<void(const Progress&)> sigState;
    /// Fires when a stream that had started ends, with how it ended, before
    /// the client decides what to do next (next place, wait, or stop).
    sigc::signal<void(const Ending&)> sigStreamEnded;
    /// Fires once the client has come to rest (State::Stopped): after stop(),
    /// or when it gives up.
    sigc::signal<void(const Stop&)> sigStopped;

    /// Whether an end is one that another try cannot mend, after which the
    /// client never reconnects: the settings, the certificate, no safe
    /// login, refused credentials or registration, and the stream errors
    /// "conflict" (another login took the resource; reconnecting would take
    /// it back and forth) and "not-authorized".
    static bool isFinal(const Ending& ending);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

/// One line for a person, e.g. "Connecting to xmpp.example.net:5222".
CORVANE_ASIO_API std::string describe(const Client::Progress& progress);
/// One line for a person, e.g. "no address for example.net: Domain name not found".
CORVANE_ASIO_API std::string describe(const Client::Stop& stop);

}  // namespace corvane::asio
