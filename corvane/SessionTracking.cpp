#include <corvane/Session.h>

// Path-query subscriptions on received stanzas and sent packets, and the
// session's side of its request tracking (see RequestTracker).
//
// Path queries may register and unregister while the session runs them (see
// PathQueryTable).

namespace corvane {

orlix::XPath::Query* Session::registerXPath(const std::string& query, const Handler& handler, bool incoming) {
    return (incoming ? incomingQueries : outgoingQueries).add(query, handler);
}

void Session::unregisterXPath(orlix::XPath::Query* query, bool incoming) {
    if (incoming)
        incomingQueries.remove(query) || outgoingQueries.remove(query);
    else
        outgoingQueries.remove(query) || incomingQueries.remove(query);
}

void Session::transmitText(const std::string& text) { *this << text.c_str(); }

void Session::transmitPacket(const Packet& packet) { *this << packet; }

bool Session::isClosed() const { return closed; }

const std::string& Session::accountJID() const { return localJID; }

}  // namespace corvane
