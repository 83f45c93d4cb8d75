#include <corvane/DiscoDB.h>

#include <corvane/Packet.h>
#include <corvane/Session.h>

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
    explicit Delivery(DiscoDB& db) : db(db) { ++db.deliveries; }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    ~Delivery() {
        if (--db.deliveries > 0) {
            return;
        }
        std::vector<Item*> victims;
        victims.swap(db.doomed);
        for (Item* item : victims) {
            delete item;
        }
    }

private:
    DiscoDB& db;
};

DiscoDB::DiscoDB(Session& session) : session(session) {}

DiscoDB::~DiscoDB() {
    clear();
}

void DiscoDB::cache(const std::string& jid, const Callback& callback, bool withItems) {
    cache(jid, std::string(), callback, withItems);
}

void DiscoDB::cache(const std::string& jid, const std::string& node, const Callback& callback,
                    bool withItems) {
    waiting.insert(std::make_pair(requestKey(jid, node), callback));
    sendQuery(jid, node, withItems);
}

std::string DiscoDB::requestKey(const std::string& jid, const std::string& node) {
    return node.empty() ? jid : jid + "::" + node;
}

void DiscoDB::sendQuery(const std::string& to, const std::string& node, bool withItems) {
    const std::string id = session.getNextID();
    orlix::Element iq("iq", nullptr);
    iq.putAttrib("type", "get");
    iq.putAttrib("id", id);
    iq.putAttrib("to", to);
    orlix::Element* query = iq.addElement("query", nullptr);
    query->putAttrib("xmlns", withItems ? discoItemsNS : discoInfoNS);
    if (!node.empty()) {
        query->putAttrib("node", node);
    }
    expect(id, withItems ? &DiscoDB::onDiscoItems : &DiscoDB::onDiscoInfo, to);
    session << iq.toString().c_str();
}

void DiscoDB::browse(const std::string& to) {
    const std::string id = session.getNextID();
    orlix::Element iq("iq", nullptr);
    iq.putAttrib("type", "get");
    iq.putAttrib("id", id);
    iq.putAttrib("to", to);
    iq.addElement("item", nullptr)->putAttrib("xmlns", "jabber:iq:browse");
    expect(id, &DiscoDB::onBrowse, to);
    // As a packet, so that the session's outgoing handlers see it too.
    session << Packet(iq);
}

void DiscoDB::expect(const std::string& id, AnswerHandler handler, const std::string& to) {
    session.registerIQ(id, sigc::bind(sigc::mem_fun(*this, handler), to));
}

bool DiscoDB::isFromAddressee(const orlix::Element& answer, AnswerHandler handler,
                              const std::string& to) {
    if (answer.getAttrib("from") == to) {
        return true;
    }
    // Request ids are easy to guess, so anyone may answer first: a stray
    // answer must neither fill the cache nor use up the request.
    expect(answer.getAttrib("id"), handler, to);
    return false;
}

const DiscoDB::Item& DiscoDB::operator[](const std::string& jid) const {
    // find() may land on any of several equal keys; the first is wanted.
    const const_iterator first = entries.lower_bound(jid);
    if (first == entries.end() || first->first != jid) {
        throw XCP_NotCached();
    }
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
    for (const auto& entry : entries) {
        victims.push_back(entry.second);
    }
    victims.insert(victims.end(), detached.begin(), detached.end());
    entries.clear();
    detached.clear();
    // Nothing owned is left to list them, so no children list needs mending.
    for (Item* item : victims) {
        destroy(item);
    }
}

void DiscoDB::discard(const std::vector<Item*>& victims) {
    const std::set<const Item*> gone(victims.begin(), victims.end());
    for (const auto& entry : entries) {
        entry.second->removeChildren(gone);
    }
    for (Item* item : detached) {
        item->removeChildren(gone);
    }
    for (Item* item : victims) {
        destroy(item);
    }
}

void DiscoDB::destroy(Item* item) {
    if (deliveries > 0) {
        doomed.push_back(item);
    } else {
        delete item;
    }
}

void DiscoDB::deliver(const std::string& key, Item* item) {
    const Delivery delivery(*this);
    // The signal comes first, so a request its slots make is served here too.
    sigItemCached.emit(item);
    // Taken out before any callback is called, so that a callback asking
    // again under the same key waits for the answer to its own request.
    std::list<Callback> due;
    const auto range = waiting.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        due.push_back(std::move(it->second));
    }
    waiting.erase(range.first, range.second);
    try {
        while (!due.empty()) {
            const Callback callback = std::move(due.front());
            due.pop_front();
            if (!callback.empty()) {
                callback(item);
            }
        }
    } catch (...) {
        // The callbacks not reached yet go on waiting, ahead of newer ones.
        const auto hint = waiting.lower_bound(key);
        for (Callback& callback : due) {
            waiting.insert(hint, std::make_pair(key, std::move(callback)));
        }
        throw;
    }
}

}  // namespace corvane
