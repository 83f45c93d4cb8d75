#include <corvane/PresenceDB.h>

#include <corvane/JID.h>

namespace corvane {

namespace {

// The presence of the same resource as jid, or the list's end.
template <typename List>
auto findResource(List& list, const std::string& jid) -> decltype(list.begin()) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (JID::compare(it->getFrom(), jid) == 0) {
            return it;
        }
    }
    return list.end();
}

// A list left empty by an insert that ran out of memory holds nothing either.
Presence::Type bestType(const PresenceDB::PresenceList& list) {
    return list.empty() ? Presence::Unavailable : list.front().getType();
}

}  // namespace

// The store only belongs to its session: it reads and sends nothing through it.
PresenceDB::PresenceDB(Session&) {}

void PresenceDB::insert(const Presence& presence) {
    store(presence);
}

Presence::Type PresenceDB::store(const Presence& presence) {
    const std::string from = presence.getFrom();
    const Presence::Type type = presence.getType();
    if (type == Presence::Unavailable || type == Presence::Error) {
        ContactMap::iterator contact = contacts.find(JID::getUserHost(from));
        if (contact == contacts.end()) {
            return Presence::Unavailable;
        }
        const Presence::Type previous = bestType(contact->second);
        forget(contact, from);
        return previous;
    }

    // The entry keeps the letter case of the presence that created it.
    PresenceList& list = contacts[JID::getUserHost(from)];
    const Presence::Type previous = bestType(list);
    const int priority = presence.getPriority();
    PresenceList::iterator same = findResource(list, from);
    if (same != list.end()) {
        if (same->getPriority() == priority) {
            *same = presence;
            return previous;
        }
        list.erase(same);
    }
    PresenceList::iterator position = list.begin();
    while (position != list.end() && position->getPriority() > priority) {
        ++position;
    }
    list.insert(position, presence);
    return previous;
}

void PresenceDB::remove(const std::string& jid) {
    ContactMap::iterator contact = contacts.find(JID::getUserHost(jid));
    if (contact != contacts.end()) {
        forget(contact, jid);
    }
}

void PresenceDB::clear() {
    contacts.clear();
}

bool PresenceDB::contains(const std::string& jid) const {
    return contacts.count(JID::getUserHost(jid)) != 0;
}

bool PresenceDB::available(const std::string& jid) const {
    ContactMap::const_iterator contact = contacts.find(JID::getUserHost(jid));
    return contact != contacts.end() && !contact->second.empty() &&
           contact->second.front().getType() == Presence::Available;
}

PresenceDB::const_iterator PresenceDB::find(const std::string& jid) const {
    const PresenceList& list = presencesOf(jid);
    if (list.empty()) {
        throw XCP_InvalidJID();
    }
    return list.begin();
}

Presence PresenceDB::findExact(const std::string& jid) const {
    if (jid.find('/') == std::string::npos) {
        return *find(jid);
    }
    const PresenceList& list = presencesOf(jid);
    const_iterator exact = findResource(list, jid);
    if (exact == list.end()) {
        throw XCP_InvalidJID();
    }
    return *exact;
}

PresenceDB::range PresenceDB::equal_range(const std::string& jid) const {
    const PresenceList& list = presencesOf(jid);
    return range(list.begin(), list.end());
}

const PresenceDB::PresenceList& PresenceDB::presencesOf(const std::string& jid) const {
    ContactMap::const_iterator contact = contacts.find(JID::getUserHost(jid));
    if (contact == contacts.end()) {
        throw XCP_InvalidJID();
    }
    return contact->second;
}

void PresenceDB::forget(ContactMap::iterator contact, const std::string& jid) {
    PresenceList& list = contact->second;
    PresenceList::iterator same = findResource(list, jid);
    if (same != list.end()) {
        list.erase(same);
    }
    if (list.empty()) {
        contacts.erase(contact);
    }
}

}  // namespace corvane
