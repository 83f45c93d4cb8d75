#include <corvane/PresenceDB.h>

#include <corvane/JID.h>

namespace corvane {

namespace {

// A contact left without presences by an insert that ran out of memory
// holds nothing either.
template <typename Ranking>
Presence::Type bestType(const Ranking& ranking) {
    return ranking.empty() ? Presence::Unavailable : ranking.begin()->second->getType();
}

// Where an entry of that priority goes in front of every entry of its
// priority: at the first entry of that priority or a lower one, since a
// multimap puts an entry inserted at a hint where it fits right before it.
template <typename Ranking>
typename Ranking::iterator frontOf(Ranking& ranking, int priority) {
    return ranking.lower_bound(priority);
}

}  // namespace

// The store only belongs to its session: it reads and sends nothing through it.
PresenceDB::PresenceDB(Session&) {}

void PresenceDB::insert(const Presence& presence) {
    const std::string from = presence.getFrom();
    store(std::make_shared<const Presence>(presence), from, JID::getUserHost(from));
}

PresenceDB::Stored PresenceDB::store(const std::shared_ptr<const Presence>& presence, const std::string& from,
                                     const std::string& bare) {
    const Presence::Type type = presence->getType();
    if (type == Presence::Unavailable || type == Presence::Error) {
        ContactMap::iterator contact = contacts.find(bare);
        if (contact == contacts.end()) return Stored{Presence::Unavailable, false};
        const Presence::Type previous = bestType(contact->second.ranking);
        return Stored{previous, forget(contact, JID::getResource(from)) == Presence::Available};
    }

    // The entry keeps the letter case of the presence that created it.
    Contact& contact = contacts[bare];
    const Presence::Type previous = bestType(contact.ranking);
    const int priority = presence->getPriority();
    std::string resource = JID::getResource(from);
    auto known = contact.resources.find(resource);
    if (known == contact.resources.end()) {
        Ranking::iterator entry = contact.ranking.emplace_hint(frontOf(contact.ranking, priority), priority, presence);
        try {
            contact.resources.emplace(std::move(resource), entry);
        } catch (...) {
            // Without its index the entry could never be forgotten.
            contact.ranking.erase(entry);
            throw;
        }
    } else if (known->second->first == priority) {
        known->second->second = presence;
    } else {
        // A new priority moves the resource: its entry is taken out and put
        // back in front of its new equals, without allocating it again.
        Ranking::node_type moved = contact.ranking.extract(known->second);
        moved.key() = priority;
        moved.mapped() = presence;
        known->second = contact.ranking.insert(frontOf(contact.ranking, priority), std::move(moved));
    }
    return Stored{previous, bestType(contact.ranking) == Presence::Available};
}

void PresenceDB::remove(const std::string& jid) {
    ContactMap::iterator contact = contacts.find(JID::getUserHost(jid));
    if (contact != contacts.end()) forget(contact, JID::getResource(jid));
}

void PresenceDB::clear() { contacts.clear(); }

bool PresenceDB::contains(const std::string& jid) const { return contacts.count(JID::getUserHost(jid)) != 0; }

bool PresenceDB::available(const std::string& jid) const {
    ContactMap::const_iterator contact = contacts.find(JID::getUserHost(jid));
    return contact != contacts.end() && bestType(contact->second.ranking) == Presence::Available;
}

PresenceDB::const_iterator PresenceDB::find(const std::string& jid) const {
    const Ranking& ranking = contactOf(jid).ranking;
    if (ranking.empty()) throw XCP_InvalidJID();
    return const_iterator(ranking.begin());
}

Presence PresenceDB::findExact(const std::string& jid) const {
    if (jid.find('/') == std::string::npos) return *find(jid);
    const Contact& contact = contactOf(jid);
    auto exact = contact.resources.find(JID::getResource(jid));
    if (exact == contact.resources.end()) throw XCP_InvalidJID();
    return *exact->second->second;
}

PresenceDB::range PresenceDB::equal_range(const std::string& jid) const {
    const Ranking& ranking = contactOf(jid).ranking;
    return range(const_iterator(ranking.begin()), const_iterator(ranking.end()));
}

const PresenceDB::Contact& PresenceDB::contactOf(const std::string& jid) const {
    ContactMap::const_iterator contact = contacts.find(JID::getUserHost(jid));
    if (contact == contacts.end()) throw XCP_InvalidJID();
    return contact->second;
}

Presence::Type PresenceDB::forget(ContactMap::iterator contact, const std::string& resource) {
    auto known = contact->second.resources.find(resource);
    if (known != contact->second.resources.end()) {
        contact->second.ranking.erase(known->second);
        contact->second.resources.erase(known);
    }
    const Presence::Type best = bestType(contact->second.ranking);
    if (contact->second.ranking.empty()) contacts.erase(contact);
    return best;
}

}  // namespace corvane
