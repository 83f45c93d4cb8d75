#include <corvane/Roster.h>

#include <corvane/PresenceDB.h>
#include <corvane/Session.h>

#include <utility>

namespace corvane {

Roster::Roster(Session& owner) : session(owner) {}

bool Roster::containsJID(const std::string& jid) const { return items.count(filterJID(jid)) != 0; }

Roster::Item& Roster::operator[](const std::string& jid) {
    return const_cast<Item&>(static_cast<const Roster&>(*this)[jid]);
}

const Roster::Item& Roster::operator[](const std::string& jid) const {
    ItemMap::const_iterator found = items.find(filterJID(jid));
    if (found == items.end()) throw XCP_InvalidJID();
    return found->second;
}

void Roster::update(const orlix::Element& query) {
    bool changed = false;
    for (const orlix::Node* node : query) {
        if (node->getType() != orlix::Node::ntElement) continue;
        const orlix::Element& child = *static_cast<const orlix::Element*>(node);
        const std::string key = filterJID(child.getAttrib("jid"));
        const bool removal = child.cmpAttrib("subscription", "remove");
        // The place a new key goes serves as the hint that stores it.
        ItemMap::iterator found = items.lower_bound(key);
        if (found == items.end() || items.key_comp()(key, found->first)) {
            // A removal of an entry that is not here has nothing to undo.
            if (!removal) {
                ItemMap::iterator stored = items.emplace_hint(found, key, Item(*this, child));
                changed = true;
                sigItemAdded(stored->second);
            }
            continue;
        }

        changed = true;
        Item& item = found->second;
        if (removal) {
            sigItemRemoving(item);
            for (const std::string& group : item.groups) unfile(item.jid, group);
            items.erase(found);
        } else {
            sigItemChanging(item);
            // load() sets both anew, so the old ones are moved out, not copied.
            const std::string oldJID = std::move(item.jid);
            const Item::Groups oldGroups = std::move(item.groups);
            item.load(child);
            refile(oldJID, oldGroups, item);
            sigItemChanged(item);
        }
    }
    if (changed) sigRefresh();
}

void Roster::update(const Presence& presence, Presence::Type previousType) {
    followStore(filterJID(presence.getFrom()), std::nullopt, previousType);
}

void Roster::onPresenceStored(const std::string& from, const std::string& bare, bool available,
                              Presence::Type previousType) {
    // An address with an at sign is filed under its bare part, the key the
    // store has just answered for; servers and agents are filed under their
    // whole escaped address, for which the store is asked again.
    if (from.find('@') != std::string::npos)
        followStore(bare, available, previousType);
    else
        followStore(filterJID(from), std::nullopt, previousType);
}

void Roster::followStore(const std::string& key, std::optional<bool> available, Presence::Type previousType) {
    ItemMap::iterator found = items.find(key);
    if (found == items.end()) return;
    // The best stored presence decides, so one resource going offline leaves
    // the contact online while another resource is still available.
    Item& item = found->second;
    const bool online = available.has_value() ? *available : session.presenceDB().available(key);
    if (online && item.availability == 0)
        item.availability = 1;
    else if (!online && item.availability == 1)
        item.availability = 0;
    sigItemPresence(key, item.availability != 0, previousType);
}

void Roster::reset() {
    clear();
    sigRefresh();
}

void Roster::clear() {
    items.clear();
    groups.clear();
}

void Roster::refile(const std::string& oldJID, const Item::Groups& oldGroups, const Item& item) {
    // A push may spell the address of a known key in other letter case; the
    // old spelling must then leave every old group, not only the dropped ones.
    // Groups kept under the same spelling are filed already.
    const bool sameJID = oldJID == item.jid;
    for (const std::string& group : oldGroups)
        if (!sameJID || item.groups.count(group) == 0) unfile(oldJID, group);
    for (const std::string& group : item.groups)
        if (!sameJID || oldGroups.count(group) == 0) groups[group].insert(item.jid);
}

void Roster::unfile(const std::string& jid, const std::string& group) {
    GroupMap::iterator found = groups.find(group);
    if (found == groups.end()) return;
    // One search: erase(key) would look for a range of equal keys.
    std::set<std::string>::iterator member = found->second.find(jid);
    if (member != found->second.end()) found->second.erase(member);
    if (found->second.empty()) groups.erase(found);
}

}  // namespace corvane
