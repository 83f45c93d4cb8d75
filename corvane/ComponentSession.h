#pragma once

#include <string>

#include <sigc++/sigc++.h>

#include <corvane/PathQueryTable.h>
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

class Packet;

/// A server component's connection over "jabber:component:accept" (XEP-0114):
/// the stream header, the handshake digest of the stream id and the shared
/// secret, and the routing of every received element to the path queries the
/// application registers. Like the client session it does no I/O: received
/// bytes go into push(), every text to send comes out of sigTransmitXML.
///
/// Slots may call connect(), disconnect(), the sending operators and
/// register/unregisterXPath from inside any of the session's signals and
/// callbacks. The sigTransmitXML slot that receives the "</stream:stream>"
/// answering the end of the server's stream or malformed input may destroy
/// the session: the push returns without touching it again. Destroying the
/// session from anywhere else inside its signals and callbacks is not
/// supported.
///
/// Exceptions thrown by slots and callbacks pass out of the call that fired
/// them (push, connect, disconnect, operator<<), except out of the destructor,
/// which swallows them.
class CORVANE_API ComponentSession : public orlix::ElementStreamEventListener,
                                     public orlix::ElementStream,
                                     public sigc::trackable {
public:
    /// Where the session stands; see getState().
    enum ConnectionState : int {
        Disconnected = 0,  ///< initial state; no stream of our own is open
        Connecting = 1,    ///< the stream header is sent; no handshake accepted yet
        Connected = 2      ///< the server answered the handshake
    };

    /// Receives an element matched by a registered path query; the element
    /// lives only for the call.
    typedef PathQueryTable::Handler Handler;

    /// A Disconnected session with no queries; sends nothing.
    ComponentSession();
    ComponentSession(const ComponentSession&) = delete;
    ComponentSession& operator=(const ComponentSession&) = delete;
    /// When not disconnected, closes the stream with "</stream:stream>";
    /// writes nothing to the standard streams. Deletes every registered query.
    ~ComponentSession() override;

    /// Starts a new stream to the server: resets the parser, sends the header
    /// (as three texts, the second being name escaped for the attribute) and
    /// enters Connecting. hostName is kept and not used further; sharedSecret
    /// makes the handshake.
    void connect(const std::string& hostName, const std::string& name, const std::string& sharedSecret);
    /// Enters Disconnected and sends "</stream:stream>", unless the stream's
    /// closing tag has gone out already. From then on the session is closed,
    /// as it is after the server's stream end, a stream error and a parser
    /// error: until the next connect() it
    /// sends nothing at all (no handshake, no second closing tag, nothing given
    /// to operator<<) and no handshake answer connects it. Received elements
    /// still reach the registered queries.
    void disconnect();

    /// Feeds received bytes; every element they complete is dispatched before
    /// push returns. Malformed input, or an element beyond the stream's
    /// limits (ElementStream::setMaxElementSize, setMaxDepth, setMaxNodes),
    /// is not passed on: it closes the stream (when it is still open) and
    /// leaves the state Disconnected, and later pushes are ignored until
    /// connect() starts a new stream.
    virtual void push(const char* data, int len);
    /// push() of a NUL-terminated text.
    ComponentSession& operator>>(const char* text);

    /// Sends the packet's serialisation as one text; nothing while the
    /// session is closed (see disconnect()).
    ComponentSession& operator<<(const Packet& packet);
    /// Sends the text as it is; nothing while the session is closed.
    ComponentSession& operator<<(const char* text);

    /// Compiles query and calls handler with every received element it
    /// matches (except the handshake answer that connects the session), after
    /// the queries registered before it. Throws XPath::Query::Invalid for a
    /// malformed query, registering nothing. The session owns the returned
    /// query; it is the handle for unregisterXPath. A query registered while
    /// an element is being dispatched is first served by the next element.
    orlix::XPath::Query* registerXPath(const std::string& query, const Handler& handler);
    /// Removes and deletes the query; one removed while an element is being
    /// dispatched is not called again for it. A query that is not registered
    /// is left alone.
    void unregisterXPath(orlix::XPath::Query* query);

    /// The component name given to the last connect(); "" before that.
    const std::string& getComponentID() const { return componentID; }
    /// Disconnected until the first connect().
    ConnectionState getState() const { return state; }

    /// Fires with every text to send, in order: the stream header (three
    /// texts), the handshake (three texts), "</stream:stream>", and whatever
    /// operator<< is given. The pointer is valid only during the emission.
    sigc::signal<void(const char*)> sigTransmitXML;
    /// Fires once per stream when the server accepts the handshake; the state
    /// is Connected by then.
    sigc::signal<void()> sigConnected;
    /// Fires when the server sends a stream error (an unknown component
    /// name or a wrong secret, for example), with the name of its defined
    /// condition (such as "host-unknown" or "not-authorized"; for a server
    /// older than RFC 3920 the name of its first child element, or its text)
    /// and its `<text/>` ("" when it has none); see
    /// ErrorCondition::ofStreamError. It fires first, with the state as it
    /// was; then the registered queries see the error; then the session ends
    /// the stream as if the server had closed it: unless the application has
    /// disconnected already, it sends "</stream:stream>" and is Disconnected.
    /// The session is closed from the moment the error arrives (see
    /// disconnect()): nothing the slots or the queries give operator<< goes
    /// out, only that closing tag. A handshake answer that arrives afterwards
    /// connects nothing, and the server's closing tag sends nothing more. A
    /// slot that calls connect() starts a new stream, which the error does not
    /// end.
    sigc::signal<void(const std::string& condition, const std::string& text)> sigStreamError;

protected:
    /// The server's stream header: answers it with the handshake. A header
    /// without an id, or with an empty one, gets none: the session disconnects
    /// (sending "</stream:stream>" when connected or connecting), as it does on
    /// malformed input. The header is released here.
    void onDocumentStart(orlix::Element* root) override;
    /// The handshake answer (a "handshake" element while Connecting) or a
    /// stanza for the registered queries.
    void onElement(orlix::Element* element) override;
    /// The server closed its stream: answered with "</stream:stream>" only
    /// while our own stream is still open.
    void onDocumentEnd() override;

private:
    // disconnect() while a stream of ours is open (connected or connecting).
    void endStream();
    // Every text after the stream header and before the closing tag.
    void transmit(const char* text);

    std::string host;
    std::string componentID;
    std::string secret;
    std::string streamID;
    ConnectionState state = Disconnected;
    // Set by disconnect() (also on the server's stream end and a parser
    // error) and by a stream error, cleared by connect(): nothing leaves in
    // between but the closing tag of a stream still open.
    bool closed = false;
    // Set when a stream error has ended the server's stream, until connect()
    // starts a new one.
    bool streamEndedByError = false;
    PathQueryTable queries;
};

}  // namespace corvane
