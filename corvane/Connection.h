#pragma once

#include <cstddef>
#include <string>

#include <sigc++/sigc++.h>

#include <corvane/Ending.h>
#include <corvane/Session.h>
#include <vastel/Api.h>

namespace corvane {

/// One client connection to a Jabber server between the application's
/// transport and a Session: the application pushes every byte it reads from
/// the network into push() and writes out every byte sigToNetwork hands it, in
/// order; everything between (STARTTLS or direct TLS, the certificate check,
/// the login the settings ask for, the order of the ends) happens inside.
/// Like the session it does no I/O and starts no thread.
///
///     network bytes -> push() -> [TlsClient] -> Session
///     Session -> [TlsClient] -> sigToNetwork -> network
///
/// Every start() ends in exactly one sigEnded, whatever ends it: the
/// settings, the certificate, TLS, the login, the server, the application
/// (stop()) or the transport (transportClosed()). Once sigEnded has fired
/// nothing leaves until the next start(), and what is pushed is ignored.
///
/// The roster, presence, messages, queries and discovery are the session's
/// (session()). Its login signals keep firing as the Session documents them;
/// the connection's sigEnded is the one that also knows the certificate, the
/// settings and the transport.
///
/// The connection may be destroyed at any point: from inside sigToNetwork
/// and sigEnded, from inside any signal or handler of its session, and
/// between calls. Nothing leaves after that, and the push (or start() or
/// stop()) that was running returns without touching freed memory. The
/// session's signals may still fire for what it was doing (the rest of the
/// stanza being dispatched, of the stream header being sent); nothing after
/// that stanza of the running push is dispatched. Destroying it while its
/// stream lives discards the stream without sending anything (stop() first
/// for a clean logout; the session notes the discarded stream on the
/// diagnostic sink, see vastel::setDiagnosticSink). One exception: inside a
/// call the application itself makes on session() (such as
/// `session() << message`) the session is still running when that call's
/// bytes reach sigToNetwork; the connection may be destroyed only once that
/// call has returned (destroyed earlier, it sends nothing more and its memory
/// is never freed).
///
/// Exceptions thrown by slots pass out of the call that fired them (push,
/// start, stop, transportClosed); a sigEnded not yet delivered then fires at
/// the end of the next of these calls.
class CORVANE_API Connection : public sigc::trackable {
public:
    /// How the stream is protected.
    enum class Tls : int {
        StartTls = 0,        ///< plaintext first, then STARTTLS, which the server must offer (the default)
        Direct = 1,          ///< TLS from the first byte (XEP-0368, "xmpps-client", port 5223 typically)
        UnsafePlaintext = 2  ///< UNSAFE: STARTTLS when offered, otherwise the login goes on unencrypted
                             ///< (Session::setAllowPlaintext); anyone on the way can read and change it
    };

    /// What the connection logs in to, and how.
    struct CORVANE_API Settings {
        /// The account's user name, the part before "@" in its address.
        std::string user;
        /// The account's domain: the stream's "to" and, unless
        /// certificateName says otherwise, the name the server's certificate
        /// must carry.
        std::string domain;
        /// The resource asked for; "" lets the server choose one.
        std::string resource;
        /// The account's password; see Session::connect for what the Sasl
        /// login takes.
        std::string password;
        /// How the session logs in; the legacy methods run without TLS, so
        /// they need Tls::Direct or Tls::UnsafePlaintext.
        Session::AuthType login = Session::Sasl;
        /// How the stream is protected; TLS is required by default.
        Tls tls = Tls::StartTls;
        /// A PEM file of the certificate authorities to trust instead of the
        /// system's trust store; "" for the system's.
        std::string caFile;
        /// The name the server's certificate must be issued for, also sent
        /// as the server name (SNI), when it is not the domain; "" for the domain.
        std::string certificateName;
        /// Registers the account (XEP-0077) before logging in.
        bool registerAccount = false;

        /// Sets user, domain and resource from `user@domain/resource` (the
        /// resource optional): the user is the text before the first "@",
        /// the resource the text after the first "/" that follows it. A text
        /// without "@" leaves the user empty, which start() refuses.
        void setAddress(const std::string& jid);
    };

    /// A connection that has not started; sends nothing.
    explicit Connection(Settings settings);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    /// See the class comment: sends nothing, also from inside a call.
    ~Connection();

    /// Checks the settings and starts a stream: the stream header, or with
    /// Tls::Direct the TLS handshake (the header follows once the
    /// certificate is verified). Settings that cannot work (no domain or user,
    /// a domain, user or resource that cannot be part of an address, an
    /// unreadable CA file, a legacy login with Tls::StartTls) end the attempt
    /// at once with Ending::Kind::Settings and a sentence saying why; nothing
    /// is sent then. Called again after the end, it starts anew on the same
    /// session (whose roster and presence follow the session's rules) with a
    /// fresh TLS layer. Ignored while a stream started by it lives.
    void start();
    /// start(), protected as how says for this attempt instead of settings().tls.
    void start(Tls how);

    /// Bytes read from the network, in any pieces; whatever they complete is
    /// handled before the call returns. Ignored unless a stream lives.
    void push(const char* data, std::size_t len);
    /// The application's transport has ended (end of file, an error): ends
    /// the stream with Ending::Kind::ConnectionLost and reason as its text
    /// ("the connection was closed" when empty), sending nothing. The
    /// session is told with Session::connectionLost(): a stream the server
    /// keeps for resumption (stream management) is resumed by the next
    /// start(). Ignored when no stream lives.
    void transportClosed(const std::string& reason = "");
    /// Logs out: the session's closing tag and, under TLS, a close_notify
    /// leave, then sigEnded fires with Ending::Kind::ClosedByApplication. The
    /// application may then read until the server closes its side (what it
    /// pushes is ignored) and close its transport. Ignored when no stream lives.
    void stop();

    ///@{
    /// The session: roster, presence, messages, queries, discovery. It lives
    /// as long as the connection.
    Session& session();
    const Session& session() const;
    ///@}
    /// The settings the next start() uses.
    const Settings& settings() const;
    /// Replaces the settings for the next start() (another password, say);
    /// ignored while a stream started by start() lives.
    void setSettings(const Settings& settings);

    /// True from the moment the attempt of the last start() has ended (sigEnded
    /// may still be on its way out of the running call) until the next start();
    /// false before the first start().
    bool isEnded() const;
    /// How the attempt of the last start() ended; Kind::None before that and
    /// while its stream lives.
    const Ending& ending() const;
    /// Whether the stream is encrypted now: TLS is up and the server's
    /// certificate verified.
    bool isEncrypted() const;
    /// The TLS version agreed on, such as "TLSv1.3"; "" while not encrypted.
    std::string tlsProtocol() const;

    /// Fires with bytes to write to the network, in order; they are valid only
    /// during the emission. A slot may destroy the connection (see the class
    /// comment) or call transportClosed() when the write fails.
    sigc::signal<void(const char*, std::size_t)> sigToNetwork;
    /// Fires exactly once per start(), at the end of the call that brought
    /// the end about, after the last bytes of the stream (the closing tag, a
    /// close_notify) left through sigToNetwork. isEnded() is true and ending()
    /// the same value. A slot may call start() again, or destroy the connection.
    sigc::signal<void(const Ending&)> sigEnded;

private:
    struct Impl;
    Impl* impl;  // freed by the destructor, or by the running call that outlives it
};

}  // namespace corvane
