#pragma once

#include <list>
#include <memory>
#include <string>

#include <sigc++/sigc++.h>

#include <corvane/DiscoDB.h>
#include <corvane/Ending.h>
#include <corvane/Message.h>
#include <corvane/Packet.h>
#include <corvane/PathQueryTable.h>
#include <corvane/Presence.h>
#include <corvane/PresenceDB.h>
#include <corvane/RequestTracker.h>
#include <corvane/Roster.h>
#include <corvane/StreamManagement.h>
#include <orlix/Element.h>
#include <orlix/ElementStream.h>
#include <orlix/ElementStreamEventListener.h>
#include <vastel/Api.h>

namespace orlix {
namespace XPath {
class Query;
}
}  // namespace orlix

namespace corvane {

/// @cond INTERNAL
namespace detail {
struct XmppLogin;
class SaslError;
class StreamManager;
struct StreamReaction;
// Delete the login state and the stream management where their types are complete.
struct XmppLoginDeleter {
    void operator()(XmppLogin* login) const;
};
struct StreamManagerDeleter {
    void operator()(StreamManager* manager) const;
};
}  // namespace detail
/// @endcond

/// The client side of one Jabber connection. The session does no I/O: the
/// application pushes every received byte into push() and writes every text
/// emitted by sigTransmitXML to its connection, in emission order. Everything
/// else (the stream header, login, stanza dispatch, the roster and presence
/// store, automatic answers) happens synchronously inside those calls.
///
/// The session is the RequestTracker of its login, its roster and discovery
/// cache and of agents: every request they send, and every request of the
/// application's sent through it, is answered only by an iq from the address
/// it went to (see RequestTracker). When a stream ends (disconnect(), the
/// server's closing tag or stream error, a parser error, tlsFailed()), the
/// requests still waiting end with it, before the signals that report the
/// end (sigDisconnected, sigParserError, sigAuthError) fire.
///
/// Slots may call connect(), disconnect() and the sending operators from inside
/// any of the session's signals; reconnecting from sigDisconnected or
/// sigParserError starts a clean stream. Bytes a slot pushes are parsed right
/// after those pushed before them, before the outer push returns. A slot of
/// sigDisconnected may destroy the session: the push that fired it returns
/// without touching the session again. Destroying the session from inside
/// any other of its signals or handlers is not supported.
///
/// Exceptions thrown by slots and handlers pass out of the call that fired them
/// (push, connect, operator<<), except out of the destructor, which swallows them.
class CORVANE_API Session : public orlix::ElementStreamEventListener,
                            public orlix::ElementStream,
                            public sigc::trackable,
                            public RequestTracker {
public:
    /// Where the session stands; see getConnState().
    enum ConnectionState : int {
        Disconnected = 0,    ///< no stream; the initial state
        Registering = 1,     ///< stream requested or open; the account is registered first
        Connecting = 2,      ///< stream requested or open; not logged in
        Authenticating = 3,  ///< a registration or login request awaits its answer
        Connected = 4        ///< logged in
    };

    /// How connect() logs in.
    enum AuthType : int {
        Password = 0,       ///< the password in plain text; sent only when the caller chooses it
        Digest = 1,         ///< SHA-1 of the stream id and the password; refused without a stream id
        Automatic = 2,      ///< zero-knowledge or digest, as the server offers; never the plain password
        ZeroKnowledge = 3,  ///< the hash chain over the server's token and sequence; refused without a
                            ///< stream id and for a sequence below 1
        Sasl = 4            ///< XMPP 1.0 (RFC 6120): STARTTLS, SASL and resource binding; see connect()
    };

    /// Receives an answer to a request or a stanza matched by a path query.
    /// The element is the session's and lives only for the call.
    typedef PathQueryTable::Handler Handler;

    /// A Disconnected session with an empty roster, presence store and
    /// discovery cache; sends nothing.
    Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    /// When not disconnected, writes "Disconnecting in Corvane-Session" to
    /// standard error and closes the stream first. Deletes every path query
    /// and drops every handler still waiting for an answer, uncalled.
    ~Session() override;

    /// Stores the account data. From Disconnected it resets the parser, sends
    /// the stream header and enters Registering (createAccount) or Connecting.
    /// On a stream already requested it only switches to Registering when
    /// createAccount is set and, once the server's stream has started, starts
    /// the login (autoLogin) or fires sigConnected. Does nothing while Connected.
    ///
    /// With Sasl the header carries version='1.0' (and no xml:lang: the
    /// session knows no language), and the login follows the server's
    /// `<stream:features>`: STARTTLS first (sigStartTls, tlsStarted()), then,
    /// with createAccount, XEP-0077 registration, then SASL (SCRAM-SHA-256,
    /// SCRAM-SHA-1, or PLAIN over TLS only), then resource binding and, when
    /// the server requires it, the RFC 3921 session; only then the session is
    /// Connected and fires sigConnected. TLS is required: a server that offers
    /// no STARTTLS gets no credential unless setAllowPlaintext(true), and
    /// registration, which sends the password as it is, is never done
    /// without TLS (even with setAllowPlaintext(true)). User
    /// names and passwords must be printable ASCII; others are refused with
    /// sigAuthError before anything is sent (SASLprep, which SCRAM needs, is
    /// not done for other characters). The bound address must be one of the
    /// account (its bare JID user\@serverName, compared as JIDs); another is
    /// refused like a failed bind. Every failure of this login fires
    /// sigAuthError once, after the session has closed the stream: a refusal,
    /// tlsFailed() at any step, the server's stream error, its closing tag
    /// and a parser error included.
    ///
    /// Until the resource is bound, the session takes nothing but the
    /// negotiation from the server: stream features, the STARTTLS answer,
    /// SASL challenges and outcomes, the answers to its own registration,
    /// bind and session requests, and stream errors. These reach
    /// sigOtherStanza, sigIQ and the incoming path queries as before. Any
    /// other stanza (a message, a presence, a roster push, a request, an iq
    /// that answers anything else) is dropped unseen: no signal, store,
    /// answer or path query sees it, on the clear stream or on the encrypted
    /// one. So nothing received before TLS outlives it.
    ///
    /// The legacy methods send no credential once the server's features have
    /// said `<starttls><required/></starttls>`: they fire sigAuthError instead.
    /// They wait for the features when the server's stream carries a version
    /// of 1.0 or more, and otherwise look at the rest of the pushed bytes
    /// that started the stream (and at the first stanza) before the first
    /// request leaves. A server without a version that sends its features in
    /// a later push still gets Password and Digest credentials, which leave
    /// without waiting for an answer.
    void connect(const std::string& serverName, AuthType method, const std::string& user,
                 const std::string& resourceName, const std::string& secret, bool createAccount, bool autoLogin);
    /// Sends "</stream:stream>" and returns true when the stream is open and
    /// the session not disconnected; returns false and sends nothing
    /// otherwise. Either way the session is Disconnected afterwards, and the
    /// requests still waiting have ended (see RequestTracker). The roster
    /// and the presence store are kept, and sigDisconnected does not fire. A
    /// server stream that starts after it is neither logged in to nor announced.
    ///
    /// From then on the session is closed, as it is after the server's stream
    /// end, a stream error and a parser error: until the next connect() it
    /// sends nothing at all. Received stanzas are still dispatched, but no
    /// login step goes out (legacy or Sasl: no STARTTLS, SASL, registration,
    /// bind or session request) and no answer logs the session in; neither
    /// do the session's automatic answers, the follow-up requests of the
    /// roster, the discovery cache and agents, nor anything the application
    /// sends.
    bool disconnect();

    /// Fires sigReceiveXML, then parses the bytes; every stanza they complete
    /// is dispatched before push returns. Malformed input fires sigParserError
    /// and leaves the session Disconnected; it is not thrown. Between the
    /// server's `<proceed/>` and tlsStarted(), and after tlsFailed() until the
    /// next connect(), the bytes are TLS records the session cannot read: it
    /// drops them unseen (no sigReceiveXML, no parsing). A broken stream
    /// is reported once: later pushes are dropped unread until connect().
    virtual void push(const char* data, long len);
    /// push() of a NUL-terminated text.
    Session& operator>>(const char* text);

    /// Runs the outgoing path queries on the packet, fires sigMyPresence for a
    /// presence with neither from nor to, then sigTransmitPacket, then sends
    /// the packet's text. While the session is closed (see disconnect()) it
    /// does nothing.
    Session& operator<<(const Packet& packet);
    /// Sends the text as it is; no path query or packet signal sees it.
    /// Nothing is sent while the session is closed (see disconnect()).
    Session& operator<<(const char* text);

    /// Disconnected until the first connect().
    ConnectionState getConnState() const { return connState; }
    /// How the stream that the last connect() started ended; Kind::None
    /// before the first connect() and while that stream lives. See sigEnded.
    const Ending& getEnding() const { return ending; }
    /// The method given to the last connect(); Password before that.
    AuthType getAuthType() const { return authType; }
    /// The user name given to the last connect(); "" before that.
    const std::string& getUserName() const { return username; }
    /// `username@server/resource` as given to connect; "" before the first
    /// connect. Once the Sasl login has bound a resource, the full JID the
    /// server bound, whose resource may differ from the one asked for.
    const std::string& getLocalJID() const { return localJID; }
    /// SHA-1 of the server's stream id followed by the password, in hex.
    std::string getDigest() const;

    /// UNSAFE: lets the Sasl login go on over an unencrypted stream when the
    /// server offers no STARTTLS, or offers it without requiring it and no
    /// slot is connected to sigStartTls. Anyone on the way can then read and
    /// change the whole stream and pose as the server; PLAIN is still never
    /// sent without TLS. Off at first; kept across connections.
    void setAllowPlaintext(bool allow) { allowPlaintext = allow; }
    /// Whether an unencrypted Sasl login is allowed; false at first.
    bool getAllowPlaintext() const { return allowPlaintext; }
    /// Tells the session that the application's connection is encrypted
    /// below it from the first byte (direct TLS, XEP-0368): the Sasl login
    /// then neither asks for nor takes STARTTLS, takes PLAIN and
    /// registration as over STARTTLS, and tlsFailed() ends the stream at any
    /// point. Set it only when TLS with a verified certificate carries every
    /// byte of the stream. Off at first; kept across connections; takes
    /// effect when the next login starts.
    void setEncryptedTransport(bool encrypted) { encryptedTransport = encrypted; }
    /// Whether the connection is said to be encrypted below the session; false at first.
    bool getEncryptedTransport() const { return encryptedTransport; }
    /// Tells the session that TLS is up after sigStartTls: from now on the
    /// application pushes the decrypted bytes and encrypts every emitted
    /// text. The session resets its parser and sends a new stream header.
    /// Does nothing unless the session waits for TLS.
    void tlsStarted();
    /// Tells the session that TLS could not be set up after sigStartTls (a
    /// certificate that fails verification, for example), or that TLS set up
    /// by the session's login (or below it, see setEncryptedTransport) has
    /// failed since, at any point of the stream: the session becomes
    /// Disconnected without sending anything, drops every byte pushed until
    /// the next connect(), and ends the stream with Ending::Kind::Tls (see
    /// sigEnded). During a Sasl login it fires sigAuthError first, with -1 and
    /// "TLS failed: " followed by reason. The roster and the presence store
    /// are kept, as after disconnect(), and sigDisconnected does not fire.
    /// Does nothing without TLS under the stream and after the stream's end.
    void tlsFailed(const std::string& reason);

    /// Tells the session that its connection is gone (the socket closed or
    /// failed) without the stream having ended: the session becomes
    /// Disconnected without sending anything, drops every byte pushed until
    /// the next connect(), and ends the stream with
    /// Ending::Kind::ConnectionLost and reason as its text (see sigEnded);
    /// during a Sasl login sigAuthError fires first. A stream the server
    /// keeps for resumption (see setStreamManagement) is kept too, with the
    /// stanzas it has not acknowledged, and the next Sasl connect() resumes
    /// it; otherwise those stanzas are handed back (sigUnacknowledged). The
    /// roster and the presence store are kept, as after disconnect(), and
    /// sigDisconnected does not fire. Does nothing while Disconnected. While
    /// such a stream waits for the next connect(), the message, presence and
    /// iq stanzas given to operator<< join its queue unsent (no path query
    /// or signal sees them): they go out when the stream is resumed, and are
    /// handed back when it cannot be (or at once, when the queue is full).
    void connectionLost(const std::string& reason = "");

    /// Stream management (XEP-0198) of the Sasl login; the legacy login never
    /// uses it. When on (the default) and the server offers it, the session
    /// enables it with resumption right after binding, before sigConnected:
    /// it counts every stanza it handles and answers the server's requests
    /// for that count, asks for the server's count by the settings, and keeps
    /// the text of every stanza it sends (packets, and texts that begin with
    /// `<message`, `<presence` or `<iq`: with stream management on, a text
    /// given to operator<<(const char*) is one whole stanza or none) until
    /// the server acknowledges it. After connectionLost() (or tlsFailed(), or
    /// a parser error) the next connect() resumes the stream when the server
    /// kept it: the session is online after authentication alone, without
    /// binding, roster fetch or initial presence, sigConnected does not fire,
    /// and what the server had not acknowledged goes out again, in order.
    /// sigStreamManagement tells which happened. Stanzas that may not have
    /// arrived are never dropped silently: whenever the session can no
    /// longer resend them (the resumption failed, the stream ended in any
    /// other way, the state was replaced) they are handed back through
    /// sigUnacknowledged. A server that breaks the protocol (a count of more
    /// stanzas than were sent, a count going back, an acknowledgement before
    /// enabling, a resumption of another stream) gets the undefined-condition
    /// stream error, and the stream ends with Ending::Kind::MalformedStream;
    /// a server that lets the unacknowledged stanzas cross the settings'
    /// limits ends it with Ending::Kind::LimitCrossed.
    ///
    /// The settings take effect at the next login; the limits with the next
    /// stanza sent.
    void setStreamManagement(const StreamManagement::Settings& settings);
    /// The stream-management settings; the defaults of StreamManagement::Settings at first.
    const StreamManagement::Settings& getStreamManagement() const;
    /// The resumption state as it stands: after a lost connection, what the
    /// next connect() resumes. The application may save it
    /// (StreamManagement::State::save) for a process started later.
    const StreamManagement::State& getStreamManagementState() const;
    /// Replaces the resumption state with one the application kept (restored
    /// by another process, say), for the next connect(); the stanzas of the
    /// state replaced are handed back (sigUnacknowledged). A state of
    /// another account than the next connect()'s is not resumed, and its
    /// stanzas are handed back then. Only while Disconnected: otherwise
    /// nothing changes and the result is false.
    bool setStreamManagementState(const StreamManagement::State& state);
    /// The application's clock, in the units of
    /// StreamManagement::Settings::ackAfterIdle: asks the server for its count
    /// when stanzas wait for one and nothing has been sent for that long. The
    /// session starts no timer; the application calls this as often as it
    /// likes (with RequestTracker::expireRequests, say).
    void streamManagementTick(StreamManagement::Time now);

    ///@{
    /// The contact list the session keeps in step with the server; it lives
    /// as long as the session.
    Roster& roster() { return rosterStore; }
    const Roster& roster() const { return rosterStore; }
    ///@}
    ///@{
    /// The session's service-discovery cache; it lives as long as the session.
    DiscoDB& discoDB() { return discoStore; }
    const DiscoDB& discoDB() const { return discoStore; }
    ///@}
    ///@{
    /// The latest presence of every contact resource; it lives as long as
    /// the session.
    PresenceDB& presenceDB() { return presenceStore; }
    const PresenceDB& presenceDB() const { return presenceStore; }
    ///@}

    /// Compiles query and calls handler with every received stanza
    /// (incoming) or every packet sent with operator<< (outgoing) that it
    /// matches, after the stanza's own signals. Throws XPath::Query::Invalid
    /// for a malformed query, registering nothing. The session owns the
    /// returned query; it is the handle for unregisterXPath. A query
    /// registered during a dispatch first sees the next stanza.
    orlix::XPath::Query* registerXPath(const std::string& query, const Handler& handler, bool incoming);
    /// Removes and deletes the query. It is looked up in the direction
    /// incoming names, then in the other one; a query registered in neither
    /// is left alone. Unregistered during a dispatch, it is not called again
    /// in that dispatch.
    void unregisterXPath(orlix::XPath::Query* query, bool incoming);

    /// Lists feature in the answers to disco#info requests, after the
    /// session's own (see sigIQ); a feature already listed is not added twice.
    void addFeature(const std::string& feature);
    /// The type of the identity the disco#info answer carries (category
    /// "client", XEP-0030 registry types such as "pc", "bot", "phone").
    /// "pc" at first; kept across connections.
    void setIdentityType(const std::string& type) { identityType = type; }
    /// The type of the disco#info identity; "pc" at first.
    const std::string& getIdentityType() const { return identityType; }
    /// Whether a request nobody takes is refused with service-unavailable
    /// (see sigIQ); on at first, kept across connections. An application that
    /// answers requests later, outside the dispatch, turns it off and then
    /// owes every get and set an answer itself.
    void setRefuseUnhandled(bool refuse) { refuseUnhandled = refuse; }
    /// Whether requests nobody takes are refused; true at first.
    bool getRefuseUnhandled() const { return refuseUnhandled; }

    /// Fires when the stream parser rejects received bytes, with expat's error
    /// code and message, or with a limit code and text of
    /// orlix::ElementStream::exception::ParserError for a stanza larger,
    /// deeper or of more nodes than the stream's limits. The session is
    /// Disconnected by then.
    /// It fires once per stream; the bytes pushed after it are not read.
    sigc::signal<void(int, const std::string&)> sigParserError;
    /// Fires with every text the session sends: the stream header (three
    /// texts), the closing tag, packets, plain texts, login, registration and
    /// namespace queries. The application writes each one to its connection,
    /// in order; the text is valid only during the emission.
    sigc::signal<void(const char*)> sigTransmitXML;
    /// Fires at the start of every push, before parsing, with a NUL-terminated
    /// copy of the pushed bytes.
    sigc::signal<void(const char*)> sigReceiveXML;
    /// Fires in operator<< for a packet, just before its text is sent.
    sigc::signal<void(const Packet&)> sigTransmitPacket;
    /// Fires with the server's stream root: at stream start when autoLogin is
    /// off, after a successful login (the state is Connected), and on connect
    /// for a started stream when autoLogin is off.
    sigc::signal<void(const orlix::Element&)> sigConnected;
    /// Fires when the server closes its stream, or ends it with a stream
    /// error (after sigStreamError), after the roster and the presence store
    /// have been emptied. The session is Disconnected by then.
    sigc::signal<void()> sigDisconnected;
    /// Fires when the server sends a stream error, with the name of its
    /// defined condition (such as "host-unknown"; for a server older than
    /// RFC 3920 the name of its first child element, or its text) and its
    /// `<text/>` ("" when it has none); see ErrorCondition::ofStreamError.
    /// It fires first, with the state as it was but the session closed
    /// already (see disconnect(): nothing the slots send goes out); then the
    /// error reaches sigOtherStanza and the incoming path queries; then the
    /// session ends the stream as if the server had closed it: the roster and
    /// the presence store are emptied, the state becomes Disconnected,
    /// "</stream:stream>" is sent unless the application has closed its
    /// stream already, and sigDisconnected fires, once. The server's closing
    /// tag that follows fires nothing more, and no login or registration step
    /// continues (a login answer that arrives later is ignored), also when a
    /// slot threw and left the end of the stream to that closing tag. A slot
    /// that calls disconnect() and connect() starts a new stream, which the
    /// error does not end.
    sigc::signal<void(const std::string& condition, const std::string& text)> sigStreamError;
    /// Fires for every received message, before the incoming path queries
    /// see it; the message lives only for the call.
    sigc::signal<void(const Message&)> sigMessage;
    /// Fires with every received iq that has a "query" child and is not
    /// answered by the session itself (a time request fires nothing), and
    /// with every ping (urn:xmpp:ping), after the session has answered it;
    /// both after the handlers waiting for its id have been called. A version,
    /// last-activity or disco#info request without an id, or whose id is
    /// longer than 1 KiB or sender longer than 3071 bytes (no JID is), is not
    /// answered and fires it too. Every iq, whatever its child, then reaches
    /// the incoming path queries.
    ///
    /// The answers the session owes (RFC 6120 8.4) go back to the request's
    /// "from", and carry no "to" when the request had none:
    /// - version, last-activity and disco#info gets are answered from
    ///   sigVersionRequest, sigLastRequest and the features. The disco#info
    ///   answer carries one identity, category "client", the type of
    ///   setIdentityType() and, when a sigVersionRequest slot sets one, the
    ///   name of the version answer (the signal fires for it), then the
    ///   features the session answers by itself (disco#info, jabber:iq:last,
    ///   jabber:iq:version, urn:xmpp:ping) and those of addFeature();
    /// - a ping get is answered with an empty result;
    /// - a roster push (a set from the server, see sigRoster) is answered with
    ///   an empty result once applied; a roster set from anyone else is
    ///   ignored and gets no answer;
    /// - any other get or set that no incoming path query matched and that
    ///   the application did not answer during its dispatch (an iq of type
    ///   result or error with the request's id, sent as a packet or as text
    ///   from any slot or handler the stanza reached) gets a service-unavailable
    ///   error of type cancel, unless setRefuseUnhandled(false).
    /// An application takes a request over by registering an incoming path
    /// query for it (registerXPath("/iq[@type='get']/time", ...), say), or by
    /// answering it from sigIQ; it may answer later, after the dispatch, only
    /// with setRefuseUnhandled(false). Results and errors are never answered,
    /// nor a request without an id, with an id longer than 1 KiB or a sender
    /// longer than 3071 bytes: no answer is more than about twice its
    /// request's size. Pings, roster acknowledgements and refusals go out only
    /// while the session is logged in (Connected) and not closed; a session
    /// whose application logs in itself (connect() without autoLogin) answers
    /// none of them.
    sigc::signal<void(const orlix::Element&)> sigIQ;
    /// Fires for every sent presence with neither from nor to, and for every
    /// received presence without from.
    sigc::signal<void(const Presence&)> sigMyPresence;
    /// Fires for a received presence from a contact (other than a subscription
    /// request or an unsubscribed notice), after the presence store and the
    /// roster have taken it, with the contact's previous best type
    /// (Unavailable when nothing was stored).
    sigc::signal<void(const Presence&, Presence::Type)> sigPresence;
    /// Fires for a received presence of type subscribe or unsubscribe; the
    /// presence store and the roster are left alone.
    sigc::signal<void(const Presence&)> sigPresenceRequest;
    /// Fires for a received presence of type unsubscribed; the presence store
    /// and the roster are left alone.
    sigc::signal<void(const Presence&)> sigUnsubscribed;
    /// Fires for every received stanza other than message, presence and iq
    /// (stream features and errors, for example), with the whole element.
    sigc::signal<void(const orlix::Element&)> sigOtherStanza;
    /// Fires when registration or login fails: with the error's code and text,
    /// or with -1 and the whole answer when it carries no error. For an error
    /// with a "code" attribute these are that code and the error's own text.
    /// For one without (as today's servers answer), the code is the one
    /// XEP-0086 assigns to its defined condition (not-authorized 401, conflict
    /// 409, ...; 0 for a condition outside that table) and the text is the
    /// error's `<text/>`, or the condition's name when it has none: a wrong
    /// password typically gives 401 "not-authorized". See StanzaError. Fires
    /// with -1 and a text saying why when a legacy login refuses to send a
    /// credential: Automatic on an offer without zero-knowledge or digest ("no
    /// safe login method offered: ..."), Digest or ZeroKnowledge on a stream
    /// without an id, ZeroKnowledge with a sequence below 1; nothing has been
    /// sent then. After an error answer or a refusal the session is
    /// Connecting, so connect() can try again on the same stream (with
    /// Password, say).
    ///
    /// With Sasl the session is Disconnected by then, the stream closed
    /// (nothing is sent after tlsFailed()). A SASL `<failure/>` gives 401 for
    /// not-authorized and 0 for the other conditions, with the text
    /// "condition" or "condition: text" (the server's `<text/>`); a refused
    /// registration, bind or session request gives the error's code and the
    /// same text of its condition. Failures the session finds itself (no
    /// STARTTLS, a SCRAM challenge that is malformed or a server signature
    /// that does not match, no usable mechanism, a user name or password
    /// outside printable ASCII, registration without TLS, a bound address of
    /// another account) give -1 and a sentence. So do the ends of the stream
    /// during the login: tlsFailed() ("TLS failed: " and its reason), the
    /// server's stream error (after sigStreamError, before sigDisconnected:
    /// "the server ended the stream with an error during the login: " and
    /// its condition), its closing tag (before sigDisconnected) and a parser
    /// error (after sigParserError). sigEnded follows with the typed end. A
    /// legacy login refused because the server requires TLS gives -1; the
    /// session is Connecting then.
    sigc::signal<void(int, const char*)> sigAuthError;
    /// Fires with the query of a roster iq from the server, after the roster
    /// has applied it.
    sigc::signal<void(const orlix::Element&)> sigRoster;
    /// Fires for a version request; the slots fill in name, version and os.
    /// The answer's version gets " (powered by corvane " CORVANE_VERSION ")"
    /// appended (see corvane/Version.h).
    sigc::signal<void(std::string&, std::string&, std::string&)> sigVersionRequest;
    /// Fires for a last-activity request; the slots fill in the idle seconds.
    sigc::signal<void(std::string&)> sigLastRequest;
    /// Never fired: time requests are refused like any request nobody takes
    /// (see sigIQ). Offered for an application that answers them itself (utc,
    /// timezone, display).
    sigc::signal<void(std::string&, std::string&, std::string&)> sigTimeRequest;
    /// Fires during the Sasl login when the server has agreed to STARTTLS
    /// (`<proceed/>`). Every byte after it is a TLS record: the session parses
    /// nothing more of the old stream (the rest of the push is dropped) and
    /// sends nothing until the application has set up TLS between its
    /// connection and the session and called tlsStarted() (or tlsFailed()),
    /// here or later. Bytes pushed into the session before that are TLS
    /// records: they are dropped, not parsed (see push()); the application
    /// hands them to its TLS layer instead. The state stays Connecting
    /// (Registering).
    sigc::signal<void()> sigStartTls;
    /// Fires once for every stream that connect() started (from
    /// Disconnected), when it ends, whatever ended it, after the signals that
    /// report the end (sigAuthError, sigStreamError, sigParserError,
    /// sigDisconnected), with the session Disconnected and getEnding() giving
    /// the same value:
    /// - the Sasl login failed: AuthenticationRefused (a SASL `<failure/>`
    ///   with its condition, its `<text/>` and 401 for not-authorized; a
    ///   SCRAM server error `e=`; a server that did not prove it knows the
    ///   password), RegistrationRefused, BindRefused (a refused bind or
    ///   session request with the error's condition, text and code; no
    ///   binding offered; no bound JID), NoSafeLogin (no STARTTLS, no version
    ///   1.0, no usable mechanism, a SCRAM exchange the session does not take,
    ///   credentials outside printable ASCII), Tls (tlsFailed(), with its
    ///   reason; the server's refusal of STARTTLS; no slot of sigStartTls) or
    ///   MalformedStream (a SASL answer that breaks the protocol);
    /// - tlsFailed() after the login: Tls;
    /// - the server's stream error: StreamError with its condition and text;
    /// - a parser error: LimitCrossed for the limit codes (negative), otherwise
    ///   MalformedStream, with the parser's text;
    /// - the server's closing tag: ClosedByServer;
    /// - disconnect(): ClosedByApplication.
    /// The first of these causes is the one reported. A legacy login error,
    /// which leaves the session Connecting, ends nothing. A slot that calls
    /// connect() from an earlier signal of the same end gets this one first;
    /// a session destroyed while its stream lives fires nothing.
    sigc::signal<void(const Ending&)> sigEnded;
    /// Fires when stream management has been enabled on a stream (after
    /// sigConnected, when the server's `<enabled/>` arrives), when a lost
    /// stream has been resumed (the session is Connected), when it could not
    /// be resumed (the session goes on to bind afresh; sigUnacknowledged has
    /// fired first when stanzas were waiting), and when the server refused
    /// to enable it. See setStreamManagement().
    sigc::signal<void(StreamManagement::Outcome)> sigStreamManagement;
    /// Fires with the texts of stanzas that were sent but that the server
    /// has not acknowledged, oldest first, when the session can no longer
    /// resend them: they may or may not have arrived. The session keeps none
    /// of them any more; the application decides whether to send them again.
    /// Fires before the signals that report a stream's end.
    sigc::signal<void(const std::vector<std::string>&)> sigUnacknowledged;

protected:
    void onDocumentStart(orlix::Element* root) override;
    void onElement(orlix::Element* element) override;
    void onDocumentEnd() override;

private:
    // Logs in (loginOnStart) or fires sigConnected, once the stream has started.
    void continueStream();
    // What the server's closing tag does: empties the stores, closes our
    // stream and fires sigDisconnected.
    void endStream();
    // Takes end as the way the current stream ends, unless it has ended (or
    // no connect() started it); true when taken.
    bool recordEnd(Ending end);
    // Fires sigEnded with the recorded end, unless it has fired already.
    void reportEnd();
    // Fires sigDisconnected; false when a slot destroyed the session.
    bool fireDisconnected();

    // The way out of the texts the session builds itself (the login's and
    // the request tracking's), as operator<< sends them: nothing while closed.
    // And what the request tracking needs to know of the account (its JID
    // once bound) and the stream.
    void transmitText(const std::string& text) override;
    void transmitPacket(const Packet& packet) override;
    bool isClosed() const override;
    const std::string& accountJID() const override;

    // Login steps.
    void beginLogin();
    void chooseAuthMethod(const orlix::Element& iq);
    // The best method the offer allows without the plain password;
    // Automatic when it allows none.
    AuthType safestOffered(const orlix::Element* offer) const;
    // Why method's credential may not go out (a text for sigAuthError); null
    // when it may. Automatic stands for an offer without a safe method.
    const char* refusalOf(AuthType method, const orlix::Element* offer) const;
    void sendLogin(AuthType method, const orlix::Element* offer);
    void onLoginResult(const orlix::Element& iq);
    void onRegisterResult(const orlix::Element& iq);
    bool loginUnderWay() const;
    void loggedIn();
    void sendStreamHeader();

    // The XMPP 1.0 login, and what the server's features tell the legacy one
    // (SessionFeatures.cpp, SessionSasl.cpp, SessionBinding.cpp).
    detail::XmppLogin& login();
    void forgetLogin();
    void onStreamStarted();
    void startLogin();
    void negotiate(const orlix::Element& stanza);
    void startPendingLogin();
    bool serverRequiresTls() const;
    void onFeatures(const orlix::Element& offer);
    void takeFeatures();
    void refuseLegacyLogin();
    void onTlsAnswer(const orlix::Element& answer);
    void restartStream();
    // Ends the login: closes the stream, fires sigAuthError with code and
    // reason, and ends the stream with end.
    void abandonLogin(int code, const std::string& reason, Ending end);
    bool stepSucceeded(const orlix::Element& iq);
    void sendLoginRequest(orlix::Element& iq, void (Session::*onAnswer)(const orlix::Element&));
    void startSasl();
    void abandonSasl(const detail::SaslError& error);
    void onSasl(const orlix::Element& element);
    void requestRegistrationForm();
    void onRegistrationForm(const orlix::Element& iq);
    void onRegistered(const orlix::Element& iq);
    void bindResource();
    void onBound(const orlix::Element& iq);
    void onSessionStarted(const orlix::Element& iq);
    void completeLogin();

    // Stream management (SessionStreamManagement.cpp).
    //
    // Sends the text of a stanza (or a text that begins one): counted and
    // kept until acknowledged while stream management is on.
    void transmitStanza(const char* text);
    // A stanza sent while the session is closed: it waits in the queue of a
    // lost stream kept for resumption; without one it is dropped, as
    // everything sent on a closed session.
    void holdForResumption(const char* text);
    // Whether a text the application sends begins a stanza.
    static bool beginsStanza(const char* text);
    // After binding: enables stream management when offered and not off.
    void enableStreamManagement();
    // After authentication: asks to resume the lost stream; false when there
    // is none to resume here (its stanzas are handed back then).
    bool resumeStream();
    // A stream-management element from the server.
    void onStreamManagement(const orlix::Element& element);
    void onResumed();
    void onResumeRefused();
    // Sends what a reaction of the manager sends and hands back what it
    // hands back; a fault ends the stream.
    void act(detail::StreamReaction& reaction);
    // The stream has ended: lost (the connection broke), or closed.
    void streamManagementEnded(bool lost);
    void handBack(const std::vector<std::string>& stanzas);
    // Whether a received stanza is dropped unseen because the XMPP 1.0 login
    // has not bound a resource yet and it is not part of the negotiation.
    bool outsideNegotiation(const orlix::Element& stanza) const;
    // Whether pushed bytes are TLS records the session does not parse.
    bool readsNothing() const;
    // Whether an XMPP 1.0 login started by connect() is still under way
    // (also when the session has been closed since but not disconnected).
    bool saslLoginUnderWay() const;
    // Fires sigAuthError for a login that the server's stream end, stream
    // error or a parser error cut off, unless that end has been reported.
    void reportLoginCutOff();

    // Dispatch of received stanzas.
    void onMessage(orlix::Element&& element);
    std::shared_ptr<const Presence> onPresence(orlix::Element&& element);

    // Query routing and the automatic answers (SessionAnswers.cpp).
    //
    // The received iq being dispatched: settled once nothing more is owed
    // (not a get or set, not answerable, or taken, answered or ignored on
    // purpose). Bytes a slot pushes wait for the dispatch to end, so there
    // is one at a time; the one it interrupts, if ever, comes back after it.
    struct OpenRequest {
        OpenRequest(Session& owner, const orlix::Element& iq);
        ~OpenRequest();
        OpenRequest(const OpenRequest&) = delete;
        OpenRequest& operator=(const OpenRequest&) = delete;
        Session& session;
        OpenRequest* outer;
        const std::string* id;
        bool settled = false;
    };
    void onIQ(const orlix::Element& iq);
    void routeQuery(const orlix::Element& iq, const orlix::Element& query, OpenRequest& request);
    // Whether an answer to iq may copy its id and sender: both present where
    // needed, neither too long.
    static bool answerable(const orlix::Element& iq);
    // Whether the session still owes the request an answer it may send now.
    bool owesAnswer(const OpenRequest& request) const;
    // Settles the open request when the sent stanza (or text) answers it.
    void noteSent(const orlix::Element& stanza);
    void noteSent(const char* text);
    // Answers a version, last-activity or disco#info get that is answerable;
    // false for any other.
    bool answerRequest(const orlix::Element& iq, const std::string& ns);
    bool fromServer(const orlix::Element& iq) const;
    void answerVersion(const orlix::Element& iq, const std::string& ns);
    void answerLast(const orlix::Element& iq, const std::string& ns);
    void answerDiscoInfo(const orlix::Element& iq, const std::string& ns);
    // Whether an outgoing path query or a sigTransmitPacket slot would see a
    // packet sent now; when none would, the answers go out as text.
    bool packetsWatched() const;

    std::string server;
    std::string username;
    std::string password;
    std::string resource;
    std::string localJID;
    std::string sessionID;
    AuthType authType = Password;
    ConnectionState connState = Disconnected;
    orlix::Element* streamRoot = nullptr;
    bool streamOpen = false;
    bool loginOnStart = false;
    // Set by disconnect(), the server's stream end or stream error and a
    // parser error, cleared by the connect() that starts a new stream: nothing
    // leaves in between but the closing tag of a stream still open.
    bool closed = false;
    // Set when a stream error has ended the server's stream; what is left of
    // that stream is ignored until connect() starts a new one.
    bool streamEndedByError = false;

    PathQueryTable incomingQueries;
    PathQueryTable outgoingQueries;

    Roster rosterStore;
    DiscoDB discoStore;
    PresenceDB presenceStore;
    std::list<std::string> features;
    std::string identityType = "pc";
    bool refuseUnhandled = true;
    OpenRequest* openRequest = nullptr;

    bool allowPlaintext = false;
    bool encryptedTransport = false;
    std::unique_ptr<detail::XmppLogin, detail::XmppLoginDeleter> xmppLogin;

    // The push() calls on the stack, innermost first. A slot may delete the
    // session while one of them parses; the destructor marks them all, so
    // none touches the session after the parse returns.
    struct PushFrame {
        PushFrame* outer;
        bool destroyed = false;
    };
    PushFrame* pushFrames = nullptr;

    std::unique_ptr<detail::StreamManager, detail::StreamManagerDeleter> streamManager;

    // How the current stream ended, and whether sigEnded still owes it.
    Ending ending;
    bool endingOwed = false;
};

}  // namespace corvane
