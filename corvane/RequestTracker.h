#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <sigc++/functors/slot.h>

#include <orlix/Element.h>
#include <vastel/Api.h>

namespace corvane {

class Packet;

/// The iq requests a session sends and the answers it waits for. Session is
/// one; its logins (legacy and XMPP 1.0: registration, bind, session), the
/// roster, the discovery cache and agents send through nothing else.
///
/// Which iq answers a request: one of type "result" or "error" that carries
/// the request's id and comes from the address the request was sent to, the
/// two compared as JIDs (JID::compare: node and domain without regard to ASCII
/// letter case, the resource exactly). A request without "to" is handled by
/// the server for the account, so its answer comes without "from", from the
/// account's bare or full JID, or from the server's own domain (ejabberd, for
/// one, answers an in-band registration so). No one else can send as those
/// addresses. Request ids are easy to guess; any other iq
/// with the id, a get or set included, is not the answer: the handler goes on
/// waiting, and the session dispatches the stanza like an iq that nobody
/// waits for.
///
/// Handlers may register while the tracker calls the handlers of an iq: each
/// walk serves the handlers that were registered when it began.
class CORVANE_API RequestTracker {
public:
    /// Receives an answer; the element is the session's and lives only for
    /// the call.
    typedef sigc::slot<void(const orlix::Element&)> Handler;

    /// How a request leaves the session.
    enum Route : int {
        AsText = 0,   ///< as operator<< sends a text: no path query or packet signal sees it
        AsPacket = 1  ///< as operator<< sends a packet: the outgoing path queries and sigTransmitPacket see it
    };

    RequestTracker(const RequestTracker&) = delete;
    RequestTracker& operator=(const RequestTracker&) = delete;

    /// "j" and the decimal value of a counter that starts at 0 and is never
    /// reset: j0, j1, ...
    std::string getNextID();

    /// A request to send with sendRequest: an iq of type type ("get" or
    /// "set"), "to" only when to is not empty, and one empty child element
    /// named child, whose "xmlns" is ns (no "xmlns" when ns is empty). The
    /// caller fills the child; the id is given when the request is sent.
    static orlix::Element newRequest(const char* type, const std::string& to, const std::string& ns,
                                     const char* child = "query");
    /// Puts the next id on request and sends it along route. When answer is
    /// not empty it is called once, with the request's answer (see the class
    /// comment; the expected sender is the request's "to"); it is registered
    /// before the request leaves, so that an answer delivered from inside the
    /// sending still finds it. While the session is closed (after disconnect(),
    /// the end of the server's stream, a stream error or a parser error, until
    /// the next connect()) nothing happens: no id is taken, no handler waits and
    /// nothing is sent.
    void sendRequest(orlix::Element& request, const Handler& answer = Handler(), Route route = AsText);
    /// Sends an iq get with an empty query of namespace ns (to the address to,
    /// when not empty) and passes its answer to handler, as sendRequest does.
    void queryNamespace(const std::string& ns, const Handler& handler, const std::string& to);
    /// Sends a stanza that waits for no answer, as operator<< sends a packet;
    /// nothing while the session is closed.
    void send(const Packet& packet);

    /// Calls handler once, with the answer to the request with that id sent
    /// to the address to ("" for a request without "to"); see the class
    /// comment. Several handlers may wait for one id; they are called in
    /// registration order. A handler of an id that never gets its answer
    /// waits as long as the session lives.
    void registerIQ(const std::string& id, const std::string& to, const Handler& handler);
    /// Calls handler once, with the first received iq of type "result" or
    /// "error" whose "id" is id, whoever sent it. Request ids are easy to
    /// guess, so anyone can answer first: prefer the form that names the
    /// addressee. The library itself never uses this one.
    void registerIQ(const std::string& id, const Handler& handler);
    /// Whether iq can answer a request sent to the address to ("" for a
    /// request without "to"): its type is "result" or "error" and its sender
    /// is the one the class comment names. The id is not looked at.
    bool isAnswer(const orlix::Element& iq, const std::string& to) const;

protected:
    /// No request sent, no handler waiting; ids start at j0.
    RequestTracker() = default;
    /// Drops the handlers still waiting, uncalled.
    ~RequestTracker() = default;

    /// Calls and removes every handler whose request iq answers (see the
    /// class comment); the others keep waiting. An empty slot (its object is
    /// gone) is only removed. An exception of a handler passes out; that
    /// handler and those after it stay registered.
    void callIQHandlers(const orlix::Element& iq);

private:
    struct PendingHandler {
        Handler handler;
        // The addressee of the request; unused when the sender is not checked.
        std::string to;
        bool senderChecked;
        // Set while a walk is about to call the handler, so that a nested
        // walk leaves it to that one.
        bool claimed;
    };

    // The session's side: sending a text as its operator<< for a text does,
    // and a packet as its operator<< for a packet does; whether it is closed
    // (see sendRequest); the account's full JID: as given to connect ("" before
    // that), or the one the server bound.
    virtual void transmitText(const std::string& text) = 0;
    virtual void transmitPacket(const Packet& packet) = 0;
    virtual bool isClosed() const = 0;
    virtual const std::string& accountJID() const = 0;

    bool waitsFor(const PendingHandler& pending, const orlix::Element& iq) const;

    std::int64_t idCounter = 0;
    std::multimap<std::string, PendingHandler> iqHandlers;
};

}  // namespace corvane
