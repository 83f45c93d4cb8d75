#include <corvane/DiscoDB.h>

#include <corvane/JID.h>
#include <orlix/detail/ChildElements.h>

#include <memory>
#include <utility>

namespace corvane {

using orlix::detail::asElement;

void DiscoDB::onDiscoItems(const orlix::Element& answer, const std::string& to) {
    if (browseOnRefusal(answer, to)) return;

    // The list replaces whatever was known about the entity, every node of it.
    const auto range = entries.equal_range(to);
    std::vector<Item*> replaced;
    for (auto it = range.first; it != range.second; ++it) replaced.push_back(it->second);
    entries.erase(range.first, range.second);
    discard(replaced);

    auto parent = std::make_unique<Item>(to);
    const orlix::Element* query = answer.findElement("query");
    const std::string node = query != nullptr ? query->getAttrib("node") : std::string();
    parent->setNode(node);
    Item* const listing = parent.get();
    entries.emplace(to, listing);
    parent.release();

    if (query != nullptr) {
        for (const orlix::Node* child : *query) {
            const orlix::Element* elem = asElement(child);
            if (elem == nullptr || elem->getName() != "item") continue;
            const std::string jid = elem->getAttrib("jid");
            // Whatever is cached already is kept, the listing entity included.
            if (entries.find(jid) != entries.end()) continue;
            auto item = std::make_unique<Item>(jid);
            item->setName(elem->getAttrib("name"));
            item->setNode(elem->getAttrib("node"));
            entries.emplace(jid, item.get());
            listing->appendChild(item.release());
        }
    }

    // The callbacks wait for the information, asked for now.
    sendQuery(to, node, false);
}

void DiscoDB::onDiscoInfo(const orlix::Element& answer, const std::string& to) {
    if (browseOnRefusal(answer, to)) return;

    const orlix::Element* query = answer.findElement("query");
    const std::string node = query != nullptr ? query->getAttrib("node") : std::string();

    Item* item = nullptr;
    const auto range = entries.equal_range(to);
    for (auto it = range.first; it != range.second && item == nullptr; ++it)
        if (it->second->getNode() == node) item = it->second;
    if (item == nullptr) {
        auto fresh = std::make_unique<Item>(to);
        fresh->setNode(node);
        item = fresh.get();
        entries.emplace(to, item);
        fresh.release();
    }

    // The answer is the whole of what the entity offers now.
    item->clearInfo();
    if (query != nullptr) {
        for (const orlix::Node* child : *query) {
            const orlix::Element* elem = asElement(child);
            if (elem == nullptr) continue;
            if (elem->getName() == "feature") {
                const std::string var = elem->getAttrib("var");
                if (!var.empty()) item->addFeature(var);
            } else if (elem->getName() == "identity") {
                item->addIdentity(*elem);
            }
        }
    }

    deliver(requestKey(to, node), item);
}

void DiscoDB::onBrowse(const orlix::Element& answer, const std::string& to) {
    // The first child element naming a JID describes the entity; an answer
    // without one (an error, say) names nothing to cache. The entity answers
    // for itself only: an element naming another address would let it fill
    // or replace that address's entry, the server's for one.
    const orlix::Element* browsed = nullptr;
    for (auto it = answer.begin(); it != answer.end() && browsed == nullptr; ++it) {
        const orlix::Element* elem = asElement(*it);
        if (elem != nullptr && !elem->getAttrib("jid").empty()) browsed = elem;
    }
    if (browsed == nullptr || JID::compare(browsed->getAttrib("jid"), to) != 0) return;

    // The new item takes the place of the first one cached under the
    // address; that one stays alive, as other items may still list it.
    auto position = entries.lower_bound(to);
    if (position != entries.end() && position->first == to) {
        detached.push_back(position->second);
        position = entries.erase(position);
    }

    auto item = std::make_unique<Item>(to);
    for (const orlix::Node* node : *browsed) {
        const orlix::Element* elem = asElement(node);
        if (elem == nullptr) continue;
        if (elem->getName() == "ns") {
            item->addFeature(elem->getCDATA());
            continue;
        }
        const std::string childJID = elem->getAttrib("jid");
        if (childJID.empty()) continue;
        auto child = std::make_unique<Item>(childJID);
        child->setName(elem->getAttrib("name"));
        // Browse names the category by the element itself unless it says
        // otherwise.
        std::string category = elem->getAttrib("category");
        if (category.empty()) category = elem->getName();
        child->addIdentity(category, elem->getAttrib("type"));
        for (const orlix::Node* grandchild : *elem) {
            const orlix::Element* ns = asElement(grandchild);
            if (ns != nullptr && ns->getName() == "ns") child->addFeature(ns->getCDATA());
        }
        detached.push_back(child.get());
        item->appendChild(child.release());
    }

    Item* const result = item.get();
    entries.emplace_hint(position, to, result);
    item.release();
    deliver(to, result);
}

}  // namespace corvane
