#include <corvane/Session.h>

#include <vector>

// Request tracking (one-shot handlers by iq id) and path-query
// subscriptions on received stanzas and sent packets.
//
// Request handlers may register and unregister while the session walks them:
// each walk serves the handlers that were registered when it began. The path
// queries follow the same rule (see PathQueryTable).

namespace corvane {

void Session::registerIQ(const std::string& id, const Handler& handler) {
    iqHandlers.emplace(id, PendingHandler{handler});
}

void Session::callIQHandlers(const orlix::Element& iq) {
    typedef std::multimap<std::string, PendingHandler>::iterator Entry;
    auto range = iqHandlers.equal_range(iq.getAttrib("id"));
    std::vector<Entry> due;
    for (Entry entry = range.first; entry != range.second; ++entry) {
        // A walk further out on the stack (a handler that pushed more
        // bytes) already serves this one.
        if (entry->second.claimed) continue;
        entry->second.claimed = true;
        due.push_back(entry);
    }

    auto next = due.begin();
    try {
        for (; next != due.end(); ++next) {
            Handler& handler = (*next)->second.handler;
            // An empty slot is one whose object is gone: it is only released.
            if (!handler.empty()) handler(iq);
            iqHandlers.erase(*next);
        }
    } catch (...) {
        // The failed handler and those after it stay registered.
        for (; next != due.end(); ++next) (*next)->second.claimed = false;
        throw;
    }
}

orlix::XPath::Query* Session::registerXPath(const std::string& query, const Handler& handler,
                                            bool incoming) {
    return (incoming ? incomingQueries : outgoingQueries).add(query, handler);
}

void Session::unregisterXPath(orlix::XPath::Query* query, bool incoming) {
    if (incoming)
        incomingQueries.remove(query) || outgoingQueries.remove(query);
    else
        outgoingQueries.remove(query) || incomingQueries.remove(query);
}

void Session::queryNamespace(const std::string& ns, const Handler& handler, const std::string& to) {
    // An answer to a request that never left could only be a forgery.
    if (closed) return;
    orlix::Element iq = newRequest("get");
    if (!to.empty()) iq.putAttrib("to", to);
    iq.findElement("query")->putAttrib("xmlns", ns);
    // Registered before the request leaves, so that an answer delivered from
    // inside sigTransmitXML still finds its handler.
    registerIQ(iq.getAttrib("id"), handler);
    sigTransmitXML(iq.toString().c_str());
}

}  // namespace corvane
