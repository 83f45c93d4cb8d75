#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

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
/// A request waits for its answer until the stream it was sent on ends. A
/// handler registered with an UnansweredHandler then learns that no answer
/// will come: when the stream ends (the server's closing tag or stream error,
/// a parser error, a failed TLS set-up, the application's disconnect()), when
/// the application cancels the request (cancelRequest()), or when its deadline
/// passes on the application's clock (expireRequests(); the library starts no
/// timer). Either the answer handler or the unanswered one is called, once,
/// and the request is dropped. A handler registered without one is dropped
/// uncalled at the end of the stream. Destroying the session drops every
/// handler uncalled.
///
/// Handlers may register while the tracker calls the handlers of an iq: each
/// walk serves the handlers that were registered when it began.
class CORVANE_API RequestTracker {
public:
    /// Receives an answer; the element is the session's and lives only for
    /// the call.
    typedef sigc::slot<void(const orlix::Element&)> Handler;

    /// Why a request waits no longer, without its answer.
    enum class Unanswered : int {
        StreamEnded = 1,  ///< its stream ended (or had ended when it was to be sent)
        Cancelled = 2,    ///< the application cancelled it (cancelRequest())
        TimedOut = 3      ///< its deadline passed (expireRequests())
    };
    /// Learns, once, that no answer will come, and why; the request has been
    /// dropped by then.
    typedef sigc::slot<void(Unanswered)> UnansweredHandler;
    /// A point on the application's own clock, in units of its choice
    /// (milliseconds of a steady clock, say); the tracker only compares them.
    typedef std::int64_t Time;
    /// The deadline of a request that never times out.
    static constexpr Time noDeadline = std::numeric_limits<Time>::max();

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
    /// sendRequest() whose request also ends without an answer (see the class
    /// comment): unanswered is called instead of answer when the stream ends,
    /// the request is cancelled, or expireRequests() reaches deadline. Returns
    /// the request's id, the handle for cancelRequest(). While the session is
    /// closed nothing is sent, "" is returned and unanswered is called at once
    /// with StreamEnded.
    std::string sendRequest(orlix::Element& request, const Handler& answer, const UnansweredHandler& unanswered,
                            Time deadline = noDeadline, Route route = AsText);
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
    /// waits until the stream ends, and is then dropped uncalled.
    void registerIQ(const std::string& id, const std::string& to, const Handler& handler);
    /// registerIQ() of a handler that learns when no answer will come: unanswered
    /// is called instead, once, when the stream ends, the id is cancelled or
    /// expireRequests() reaches deadline (see the class comment).
    void registerIQ(const std::string& id, const std::string& to, const Handler& handler,
                    const UnansweredHandler& unanswered, Time deadline = noDeadline);
    /// Calls handler once, with the first received iq of type "result" or
    /// "error" whose "id" is id, whoever sent it. Request ids are easy to
    /// guess, so anyone can answer first: prefer the form that names the
    /// addressee. The library itself never uses this one.
    void registerIQ(const std::string& id, const Handler& handler);
    /// Whether iq can answer a request sent to the address to ("" for a
    /// request without "to"): its type is "result" or "error" and its sender
    /// is the one the class comment names. The id is not looked at.
    bool isAnswer(const orlix::Element& iq, const std::string& to) const;

    /// Drops every handler waiting for id, after telling each one registered
    /// with an UnansweredHandler that it was Cancelled (in registration
    /// order). Returns how many were dropped; 0 for an id nothing waits for,
    /// or only handlers being called with their answer right now.
    std::size_t cancelRequest(const std::string& id);
    /// Drops every handler whose deadline is now or earlier, after telling
    /// each one that it TimedOut (earliest deadline first). The application
    /// calls it from its own timer or loop, as often as it likes. Returns how
    /// many were dropped.
    std::size_t expireRequests(Time now);
    /// How many handlers wait for an answer.
    std::size_t waitingHandlers() const { return iqHandlers.size(); }

protected:
    /// No request sent, no handler waiting; ids start at j0.
    RequestTracker() = default;
    /// Drops the handlers still waiting, uncalled.
    ~RequestTracker() = default;

    /// The end of a stream: drops every waiting handler (but those being
    /// called with their answer right now), after telling each one registered
    /// with an UnansweredHandler, by id, that its StreamEnded. An exception of
    /// one passes out; the handlers not told yet go on waiting.
    void endRequests();
    /// Drops every waiting handler, uncalled.
    void dropRequests();

    /// Calls and removes every handler whose request iq answers (see the
    /// class comment); the others keep waiting. An empty slot (its object is
    /// gone) is only removed. An exception of a handler passes out; that
    /// handler and those after it stay registered.
    void callIQHandlers(const orlix::Element& iq);

private:
    struct PendingHandler;
    typedef std::multimap<std::string, PendingHandler> Handlers;
    // The handlers with a deadline, earliest first.
    typedef std::multimap<Time, Handlers::iterator> Deadlines;

    struct PendingHandler {
        Handler handler;
        // The addressee of the request; unused when the sender is not checked.
        std::string to;
        bool senderChecked;
        // Set while a walk is about to call the handler, so that a nested
        // walk leaves it to that one.
        bool claimed;
        UnansweredHandler unanswered;
        // Where the handler stands in deadlines, or deadlines.end() without one.
        Deadlines::iterator deadline;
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
    void add(const std::string& id, PendingHandler pending, Time deadline);
    void drop(Handlers::iterator entry);
    // Claims the due handlers, then drops each and tells it why; returns how
    // many were dropped.
    std::size_t giveUp(std::vector<Handlers::iterator> due, Unanswered why);

    std::int64_t idCounter = 0;
    Handlers iqHandlers;
    Deadlines deadlines;
};

}  // namespace corvane
