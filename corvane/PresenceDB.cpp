#include <corvane/PresenceDB.h>

#include <corvane/JID.h>
#include <corvane/Session.h>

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

// The store reads only the session's roster, and sends nothing through it.
PresenceDB::PresenceDB(Session& owner) : session(owner) {}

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

    const std::string resource = JID::getResource(from);
    const std::size_t cost = costOf(*presence, resource);
    const bool inRoster = session.roster().containsJID(bare);
    ContactMap::iterator contact = contacts.find(bare);
    const Presence::Type previous =
        contact == contacts.end() ? Presence::Unavailable : bestType(contact->second.ranking);
    // Strangers make room, oldest first, until the presence fits where the
    // one it replaces stood.
    for (;;) {
        contact = contacts.find(bare);
        const Held* replaced = nullptr;
        if (contact != contacts.end()) {
            auto known = contact->second.resources.find(resource);
            if (known != contact->second.resources.end()) replaced = &known->second;
        }
        const std::size_t need = cost + (contact == contacts.end() ? contactCost(bare) : 0);
        if (used + need <= budget + (replaced ? replaced->cost : 0)) break;
        if (forgetOldest(replaced, false)) continue;
        // Not kept; what the store held of the resource is out of date.
        if (replaced) forget(contact, resource);
        return Stored{previous, available(bare)};
    }

    // The entry keeps the letter case of the presence that created it.
    if (contact == contacts.end()) {
        contact = contacts.emplace(bare, Contact()).first;
        used += contactCost(contact->first);
    }
    Ranking& ranking = contact->second.ranking;
    const int priority = presence->getPriority();
    auto known = contact->second.resources.find(resource);
    if (known == contact->second.resources.end()) {
        Ranking::iterator entry = ranking.emplace_hint(frontOf(ranking, priority), priority, presence);
        try {
            known = contact->second.resources.emplace(resource, Held{entry, AgeList::iterator(), inRoster, 0}).first;
            file(contact, known, inRoster, cost);
        } catch (...) {
            // Without its index the entry could never be forgotten.
            if (known != contact->second.resources.end()) contact->second.resources.erase(known);
            ranking.erase(entry);
            throw;
        }
    } else {
        Held& held = known->second;
        if (held.entry->first == priority) {
            held.entry->second = presence;
        } else {
            // A new priority moves the resource: its entry is taken out and put
            // back in front of its new equals, without allocating it again.
            Ranking::node_type moved = ranking.extract(held.entry);
            moved.key() = priority;
            moved.mapped() = presence;
            held.entry = ranking.insert(frontOf(ranking, priority), std::move(moved));
        }
        // Stored anew: the newest of its list, at its new cost.
        AgeList& was = held.inRoster ? members : strangers;
        AgeList& is = inRoster ? members : strangers;
        is.splice(is.end(), was, held.age);
        held.inRoster = inRoster;
        used = used - held.cost + cost;
        held.cost = cost;
    }
    return Stored{previous, bestType(ranking) == Presence::Available};
}

void PresenceDB::remove(const std::string& jid) {
    ContactMap::iterator contact = contacts.find(JID::getUserHost(jid));
    if (contact != contacts.end()) forget(contact, JID::getResource(jid));
}

void PresenceDB::clear() {
    strangers.clear();
    members.clear();
    contacts.clear();
    used = 0;
}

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
    return *exact->second.entry->second;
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
    if (known != contact->second.resources.end()) forget(contact, known);
    const Presence::Type best = bestType(contact->second.ranking);
    dropIfEmpty(contact);
    return best;
}

void PresenceDB::forget(ContactMap::iterator contact, Resources::iterator resource) {
    const Held& held = resource->second;
    (held.inRoster ? members : strangers).erase(held.age);
    used -= held.cost;
    contact->second.ranking.erase(held.entry);
    contact->second.resources.erase(resource);
}

void PresenceDB::dropIfEmpty(ContactMap::iterator contact) {
    if (!contact->second.ranking.empty()) return;
    used -= contactCost(contact->first);
    contacts.erase(contact);
}

}  // namespace corvane
