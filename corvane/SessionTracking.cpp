#include <corvane/Session.h>

#include <memory>
#include <vector>

#include <orlix/xpath/Query.h>

// Request tracking (one-shot handlers by iq id) and path-query
// subscriptions on received stanzas and sent packets.
//
// Handlers may register and unregister while the session walks them: each
// walk serves the handlers and queries that were registered when it began,
// and skips a query unregistered during the walk. Such a query is deleted
// only once no walk can still hold it.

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
    std::unique_ptr<orlix::XPath::Query> compiled(new orlix::XPath::Query(query));
    QueryMap& queries = incoming ? incomingQueries : outgoingQueries;
    QueryList& list = incoming ? incomingQueryList : outgoingQueryList;
    auto entry = queries.emplace(compiled.get(), handler).first;
    try {
        list.push_back(compiled.get());
    } catch (...) {
        queries.erase(entry);
        throw;
    }
    return compiled.release();
}

bool Session::forgetQuery(QueryMap& queries, QueryList& list, orlix::XPath::Query* query) {
    auto entry = queries.find(query);
    if (entry == queries.end()) return false;
    queries.erase(entry);
    for (auto position = list.begin(); position != list.end(); ++position) {
        if (*position == query) {
            list.erase(position);
            break;
        }
    }
    return true;
}

void Session::unregisterXPath(orlix::XPath::Query* query, bool incoming) {
    bool found = incoming ? forgetQuery(incomingQueries, incomingQueryList, query) ||
                                forgetQuery(outgoingQueries, outgoingQueryList, query)
                          : forgetQuery(outgoingQueries, outgoingQueryList, query) ||
                                forgetQuery(incomingQueries, incomingQueryList, query);
    if (!found) return;
    if (dispatchDepth > 0)
        retiredQueries.push_back(query);
    else
        delete query;
}

void Session::runQueries(QueryMap& queries, const QueryList& list, const orlix::Element& element) {
    if (list.empty()) return;
    const std::vector<orlix::XPath::Query*> due(list.begin(), list.end());

    struct Walk {
        explicit Walk(Session& session) : session(session) { ++session.dispatchDepth; }
        ~Walk() {
            if (--session.dispatchDepth > 0) return;
            for (orlix::XPath::Query* query : session.retiredQueries) delete query;
            session.retiredQueries.clear();
        }
        Session& session;
    } walk(*this);

    for (orlix::XPath::Query* query : due) {
        // Gone from the map: unregistered by a handler earlier in this walk.
        auto entry = queries.find(query);
        if (entry == queries.end() || entry->second.empty()) continue;
        if (!query->check(element)) continue;
        // The handler may unregister its own query, which destroys the
        // stored slot; the call runs on a copy.
        Handler handler = entry->second;
        handler(element);
    }
}

void Session::queryNamespace(const std::string& ns, const Handler& handler, const std::string& to) {
    orlix::Element iq = newRequest("get");
    if (!to.empty()) iq.putAttrib("to", to);
    iq.findElement("query")->putAttrib("xmlns", ns);
    // Registered before the request leaves, so that an answer delivered from
    // inside sigTransmitXML still finds its handler.
    registerIQ(iq.getAttrib("id"), handler);
    sigTransmitXML(iq.toString().c_str());
}

}  // namespace corvane
