#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <sigc++/sigc++.h>

#include <vastel/Api.h>

namespace corvane {

/// The client end of a TLS connection that does no I/O, built on OpenSSL:
/// the application feeds every byte it receives from the network into
/// pushFromNetwork() and writes out every byte sigToNetwork hands it; the
/// plaintext travels through write() and sigToApplication. It sits between
/// the transport and a Session once the session asks for STARTTLS:
///
///     network bytes -> pushFromNetwork() -> sigToApplication -> Session::push()
///     Session::sigTransmitXML -> write() -> sigToNetwork -> network
///
/// The server's certificate is always verified: against the CA file the
/// options name, or the system's trust store when they name none, and for the
/// options' host name, which is also sent as the server name (SNI). TLS 1.2 is
/// the oldest version spoken, and OpenSSL's security level is at least 2
/// (RSA and DH keys of 2048 bits or more, no SHA-1 signatures) whatever the
/// system's OpenSSL configuration says. Until verification has succeeded no
/// plaintext is passed either way, and after any failure none ever is: the
/// connection is over, and the application closes its transport.
///
/// The trust store is loaded once and shared: every client with the same CA
/// file (or the system's store) and the same oldest version uses one OpenSSL
/// context, on any thread; a CA file is read again only when it changed on
/// disk. An idle connection keeps no record buffers.
///
/// Slots may call write(), close() and pushFromNetwork() from inside any of
/// the signals. Such a call changes the state at once (a write() after
/// close() is ignored), but what it sends or receives is handled after the
/// running emission returns, in order, so every slot sees the bytes of one
/// emission whole. A slot may also destroy the object: nothing is sent or
/// signalled afterwards (slots of the same emission connected after it are
/// still called, as libsigc++ does). Nothing is thrown: every failure is
/// reported through sigError. An exception thrown by a slot passes out of the
/// call that fired the signal and loses nothing: the next call of write(),
/// pushFromNetwork() (with no bytes, if need be) or close() first
/// finishes what the exception interrupted, emitting what was owed (each
/// notice once, the plaintext once and in order, plaintext received before
/// a close() included), then does its own work.
class CORVANE_API TlsClient : public sigc::trackable {
public:
    /// The oldest protocol version the client accepts.
    enum class Version : int {
        Tls12 = 0,  ///< TLS 1.2 or newer
        Tls13 = 1   ///< TLS 1.3 only
    };

    /// How the connection is set up and checked.
    struct Options {
        /// The name the server's certificate must be issued for, and the
        /// server name sent in the handshake: for XMPP, the account's domain.
        /// A DNS name of at most 255 bytes; an empty one makes start() fail.
        std::string hostName;
        /// A PEM file of the certificate authorities to trust; the system's
        /// trust store is not consulted then. Empty: the system's trust store.
        std::string caFile;
        /// The oldest protocol version accepted; nothing older than TLS 1.2
        /// can be chosen.
        Version minimumVersion = Version::Tls12;
        /// The application protocol offered in the handshake (ALPN), such as
        /// "xmpp-client" for XMPP over direct TLS; empty: none is offered.
        /// At most 255 bytes. The server's choice is not required.
        // (Brace-initialised: aggregates that give only the fields above stay
        // free of missing-initializer warnings.)
        std::string alpn{};
    };

    /// What kind of failure ended the connection; see getFailure().
    enum class Failure : int {
        None = 0,         ///< no failure (yet)
        Setup = 1,        ///< the options cannot be used: an unreadable CA file, an empty host name...
        Certificate = 2,  ///< the server's certificate failed verification
        Handshake = 3,    ///< the handshake failed otherwise (no common version, not TLS at all...)
        Connection = 4    ///< the connection failed after the handshake (a broken record...)
    };

    /// Where the connection stands; see getState().
    enum State : int {
        Idle = 0,         ///< start() has not been called; nothing is sent
        Handshaking = 1,  ///< the handshake is under way; written plaintext is held
        Connected = 2,    ///< the certificate is verified; plaintext flows both ways
        Closed = 3,       ///< close() was called or the server closed the connection
        Failed = 4        ///< the set-up, the handshake or the connection failed
    };

    /// An Idle client with the options; sends nothing and reads no file yet.
    explicit TlsClient(const Options& options);
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;
    /// Discards the connection without sending anything (no close_notify).
    ~TlsClient();

    /// Checks options as start() will, without a connection: "" when they can
    /// be used, otherwise the reason start() would fail with (such as "cannot
    /// load the CA file ca.pem: No such file or directory"). It loads the
    /// trust store they name, which start() then finds ready; it sends
    /// nothing. Safe to call from any thread.
    static std::string checkOptions(const Options& options);

    /// Loads the trust anchors and sends the first handshake message through
    /// sigToNetwork; the state becomes Handshaking. A set-up failure (an
    /// unreadable CA file, an empty host name) fires sigError instead and
    /// leaves the state Failed. Ignored unless Idle.
    void start();
    /// Feeds bytes received from the network, in any pieces. They may carry
    /// the server's handshake messages, plaintext for sigToApplication, the
    /// server's close_notify or an alert; whatever they complete is handled
    /// before the call returns. Ignored unless Handshaking or Connected.
    void pushFromNetwork(const char* data, std::size_t len);
    /// Sends plaintext to the server. While Handshaking the bytes are held and
    /// go out, in order, once the certificate is verified (just before
    /// sigConnected); when the handshake fails they are dropped unsent.
    /// Ignored when Closed or Failed. Idle: held like while Handshaking.
    void write(const char* data, std::size_t len);
    /// Ends the connection. When Connected, what write() was given goes out
    /// first, then a close_notify, through sigToNetwork; before that, held
    /// plaintext is dropped and nothing is sent. The state becomes Closed.
    /// Ignored when already Closed or Failed.
    void close();

    /// The current state.
    State getState() const;
    /// The protocol version agreed on, such as "TLSv1.3"; "" until the
    /// handshake has succeeded.
    std::string getProtocol() const;
    /// The reason sigError was fired with; "" while no failure happened.
    const std::string& getError() const;
    /// The kind of the failure sigError reports; None while no failure happened.
    Failure getFailure() const;

    /// Fires with bytes to write to the network, in order: handshake
    /// messages, encrypted plaintext, the close_notify, and the alert
    /// OpenSSL sends when the handshake fails (fired before sigError). The
    /// bytes are valid only during the emission.
    sigc::signal<void(const char*, std::size_t)> sigToNetwork;
    /// Fires with plaintext received from the server, only while Connected;
    /// the bytes are valid only during the emission.
    sigc::signal<void(const char*, std::size_t)> sigToApplication;
    /// Fires once, when the handshake is complete and the certificate
    /// verified, after the held plaintext went out. The state is Connected.
    sigc::signal<void()> sigConnected;
    /// Fires when the server ended the connection with a close_notify. Our
    /// own close_notify has gone out and the state is Closed.
    sigc::signal<void()> sigClosed;
    /// Fires once, on the first failure, with a reason that names OpenSSL's:
    /// "certificate verification failed for HOST: REASON", where REASON is
    /// OpenSSL's text for the verification result (such as "certificate has
    /// expired"), or "TLS handshake failed: ...", "TLS connection failed:
    /// ..." or "TLS set-up failed: ...". The state is Failed, held plaintext
    /// is dropped, and nothing more passes either way.
    sigc::signal<void(const std::string&)> sigError;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace corvane
