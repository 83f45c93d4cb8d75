// The contact list and the presence store.

#include <iostream>

#include <corvane/Session.h>

//! [watch]
// The roster follows the server: it changes only when the server sends a
// roster query, and announces every change.
void watchRoster(corvane::Roster& roster) {
    roster.sigItemAdded.connect([](const corvane::Roster::Item& item) {
        std::cout << "new contact " << item.getNickname() << " <" << item.getJID() << ">\n";
    });
    roster.sigItemRemoving.connect([](const corvane::Roster::Item& item) {
        std::cout << "contact leaves: " << item.getJID() << '\n';
    });
    roster.sigItemPresence.connect([](const std::string& jid, bool available, corvane::Presence::Type) {
        std::cout << jid << (available ? " is online\n" : " went offline\n");
    });
    roster.sigRefresh.connect([&roster] { std::cout << roster.size() << " contacts\n"; });
}
//! [watch]

//! [list]
void printRoster(const corvane::Roster& roster) {
    for (const corvane::Roster::Item& item : roster) {
        std::cout << item.getNickname() << " <" << item.getJID() << "> "
                  << corvane::Roster::translateS10N(item.getSubsType());
        for (const std::string& group : item) std::cout << " [" << group << ']';
        std::cout << (item.isAvailable() ? " online" : "") << (item.isPending() ? " (asked)" : "") << '\n';
    }
    for (const auto& group : roster.getGroups())
        std::cout << group.first << ": " << group.second.size() << " contacts\n";
}
//! [list]

//! [change]
// Requests go to the server; the roster changes when the server pushes the
// result back.
void addContact(corvane::Session& session) {
    corvane::Roster::Item item("romeo@example.org", "Romeo");
    item.addToGroup("Friends");
    session.roster() << item;
    // Ask to see the contact's presence.
    session << corvane::Presence("romeo@example.org", corvane::Presence::Subscribe, corvane::Presence::Invalid,
                                 "", "0");
}

void removeContact(corvane::Session& session) { session.roster().deleteUser("romeo@example.org"); }

void renameContact(corvane::Roster& roster) {
    if (!roster.containsJID("romeo@example.org")) return;
    corvane::Roster::Item item = roster["romeo@example.org"];  // a copy to change
    item.setNickname("Romeo Montague");
    roster.update(item);
}
//! [change]

//! [subscriptions]
// Accepts every subscription request and confirms every cancellation.
void acceptSubscriptions(corvane::Session& session) {
    session.sigPresenceRequest.connect([&session](const corvane::Presence& request) {
        corvane::Presence::Type answer = request.getType() == corvane::Presence::Subscribe
                                             ? corvane::Presence::Subscribed
                                             : corvane::Presence::Unsubscribed;
        session << corvane::Presence(request.getFrom(), answer, corvane::Presence::Invalid, "", "0");
    });
}
//! [subscriptions]

//! [presence]
// The best presence of a contact and all its resources.
void printPresence(const corvane::PresenceDB& store, const std::string& contact) {
    if (!store.contains(contact)) {
        std::cout << contact << " has sent no presence\n";
        return;
    }
    const corvane::Presence& best = *store.find(contact);
    std::cout << contact << (store.available(contact) ? " is available" : " is not available") << ", "
              << best.getShow_str() << ' ' << best.getStatus() << '\n';
    corvane::PresenceDB::range resources = store.equal_range(contact);
    for (auto it = resources.first; it != resources.second; ++it)
        std::cout << "  " << it->getFrom() << " priority " << it->getPriority() << '\n';
}
//! [presence]

int main() {
    corvane::Session session;
    watchRoster(session.roster());
    acceptSubscriptions(session);
    printRoster(session.roster());
    renameContact(session.roster());
    printPresence(session.presenceDB(), "romeo@example.org");
    return 0;
}
