// Service discovery with the browse fallback.

#include <iostream>

#include <corvane/Session.h>

//! [discover]
void printItem(const corvane::DiscoDB::Item* item) {
    if (!item) return;  // an answer about a node the cache holds no item for
    std::cout << item->getJID() << (item->getNode().empty() ? "" : " node " + item->getNode()) << '\n';
    for (const corvane::DiscoDB::Item::Identity* identity : item->getIdentityList())
        std::cout << "  is " << identity->getCategory() << '/' << identity->getType() << '\n';
    for (const std::string& feature : item->getFeatureList()) std::cout << "  offers " << feature << '\n';
    for (const corvane::DiscoDB::Item* child : *item) std::cout << "  has " << child->getJID() << '\n';
}

// The server's items first, then its information; an entity that refuses
// discovery is asked again with jabber:iq:browse, and the callback gets the
// browse answer mapped onto the same kind of item.
void discoverServer(corvane::Session& session) {
    session.discoDB().cache("example.org", &printItem, true);
}

// One node of an entity; browse answers carry no node, so only a disco#info
// answer serves this request.
void discoverCommands(corvane::Session& session) {
    session.discoDB().cache("example.org", "http://jabber.org/protocol/commands", &printItem, false);
}
//! [discover]

//! [cached]
// Every request goes to the network; look in the cache first to avoid that.
bool offersSearch(corvane::DiscoDB& cache, const std::string& jid) {
    try {
        for (const std::string& feature : cache[jid].getFeatureList())
            if (feature == "jabber:iq:search") return true;
    } catch (const corvane::DiscoDB::XCP_NotCached&) {
    }
    return false;
}

void watchCache(corvane::DiscoDB& cache) {
    cache.sigItemCached.connect(
        [](const corvane::DiscoDB::Item* item) { std::cout << "cached " << item->getJID() << '\n'; });
}
//! [cached]

int main() {
    corvane::Session session;
    watchCache(session.discoDB());
    discoverServer(session);
    discoverCommands(session);
    return offersSearch(session.discoDB(), "example.org") ? 1 : 0;
}
