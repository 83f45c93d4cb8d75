#include <corvane/DiscoDB.h>

#include <sigc++/adaptors/bind.h>
#include <sigc++/functors/mem_fun.h>

#include <utility>

namespace corvane {

namespace {

const char* const discoInfoNS = "http://jabber.org/protocol/disco#info";
const char* const discoItemsNS = "http://jabber.org/protocol/disco#items";

}  // namespace

// Marks a delivery under way: items destroyed meanwhile are released only
// when the outermost delivery ends, so that every callback it still calls
// gets a live item.
class DiscoDB::Delivery {
public:
    explicit Delivery(DiscoDB& cache) : db(cache) { ++db.deliveries; }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    ~Delivery() {
        if (--db.deliveries > 0) return;
        std::vector<Item*> victims;
        victims.swap(db.doomed);
        for (Item* item : victims) delete item;
    }

private:
    DiscoDB& db;
};

DiscoDB::DiscoDB(RequestTracker& session) : requests(session) {}

DiscoDB::~DiscoDB() { clear(); }

void DiscoDB::cache(const std::string& jid, const Callback& callback, bool withItems) {
    cache(jid, std::string(), callback, withItems);
}

void DiscoDB::cache(const std::string& jid, const std::string& node, const Callback& callback, bool withItems) {
    waiting.insert(std::make_pair(requestKey(jid, node), callback));
    sendQuery(jid, node, withItems);
}

std::string DiscoDB::requestKey(const std::string& jid, const std::string& node) {
    return node.empty() ? jid : jid + "::" + node;
}

void DiscoDB::sendQuery(const std::string& to, const std::string& node, bool withItems) {
    orlix::Element iq = RequestTracker::newRequest("get", to, withItems ? discoItemsNS : discoInfoNS);
    if (!node.empty()) iq.findElement("query")->putAttrib("node", node);
    ask(iq, withItems ? &DiscoDB::onDiscoItems : &DiscoDB::onDiscoInfo, RequestTracker::AsText);
}

bool DiscoDB::browseOnRefusal(const orlix::Element& answer, const std::string& to) {
    if (!answer.cmpAttrib("type", "error")) return false;
    // An entity that does not speak discovery may still answer browse.
    orlix::Element iq = RequestTracker::newRequest("get", to, "jabber:iq:browse", "item");
    // As a packet, so that the session's outgoing handlers see it too.
    ask(iq, &DiscoDB::onBrowse, RequestTracker::AsPacket);
    return true;
}

void DiscoDB::ask(orlix::Element& request, AnswerHandler handler, RequestTracker::Route route) {
    // The request tracking calls the handler only with the answer from the
    // addressee, so the handlers key everything on the address asked.
    const std::string to = request.getAttrib("to");
    requests.sendRequest(request, sigc::bind(sigc::mem_fun(*this, handler), to), route);
}

const DiscoDB::Item& DiscoDB::operator[](const std::string& jid) const {
    // find() may land on any of several equal keys; the first is wanted.
    const const_iterator first = entries.lower_bound(jid);
    if (first == entries.end() || first->first != jid) throw XCP_NotCached();
    return *first->second;
}

DiscoDB::Item& DiscoDB::operator[](const std::string& jid) {
    return const_cast<Item&>(static_cast<const DiscoDB&>(*this)[jid]);
}

void DiscoDB::erase(iterator position) {
    Item* item = position->second;
    entries.erase(position);
    discard({item});
}

void DiscoDB::clear() {
    std::vector<Item*> victims;
    victims.reserve(entries.size() + detached.size());
    for (const auto& entry : entries) victims.push_back(entry.second);
    victims.insert(victims.end(), detached.begin(), detached.end());
    entries.clear();
    detached.clear();
    // Nothing owned is left to list them, so no children list needs mending.
    for (Item* item : victims) destroy(item);
}

void DiscoDB::discard(const std::vector<Item*>& victims) {
    const std::set<const Item*> gone(victims.begin(), victims.end());
    for (const auto& entry : entries) entry.second->removeChildren(gone);
    for (Item* item : detached) item->removeChildren(gone);
    for (Item* item : victims) destroy(item);
}

void DiscoDB::destroy(Item* item) {
    if (deliveries > 0)
        doomed.push_back(item);
    else
        delete item;
}

void DiscoDB::deliver(const std::string& key, Item* item) {
    const Delivery delivery(*this);
    // The signal comes first, so a request its slots make is served here too.
    sigItemCached.emit(item);
    // Taken out before any callback is called, so that a callback asking
    // again under the same key waits for the answer to its own request.
    std::list<Callback> due;
    const auto range = waiting.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) due.push_back(std::move(it->second));
    waiting.erase(range.first, range.second);
    try {
        while (!due.empty()) {
            const Callback callback = std::move(due.front());
            due.pop_front();
            if (!callback.empty()) callback(item);
        }
    } catch (...) {
        // The callbacks not reached yet go on waiting, ahead of newer ones.
        const auto hint = waiting.lower_bound(key);
        for (Callback& callback : due) waiting.insert(hint, std::make_pair(key, std::move(callback)));
        throw;
    }
}

}  // namespace corvane
