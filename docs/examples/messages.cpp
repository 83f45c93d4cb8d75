// Sending and receiving messages and presence.

#include <iostream>

#include <corvane/Session.h>

//! [send]
void sendMessages(corvane::Session& session) {
    // A chat message; the body is taken as plain text and escaped on the way out.
    session << corvane::Message("romeo@example.org/orchard", "Wherefore art thou?", corvane::Message::Chat,
                                false);

    // A message with subject and thread that asks for delivery notices.
    corvane::Message note("romeo@example.org", "Meet me at the balcony.", corvane::Message::Normal, false);
    note.setSubject("Tonight");
    note.setThread("balcony-1");
    note.setID(session.getNextID());
    note.requestDelivered();
    note.requestComposing();
    session << note;
}
//! [send]

//! [receive]
void receiveMessages(corvane::Session& session) {
    session.sigMessage.connect([&session](const corvane::Message& message) {
        if (message.getType() == corvane::Message::Error) {
            std::cerr << "error " << message.getErrorCode() << ": " << message.getError() << '\n';
            return;
        }
        // The time stamp is the sender's delay stamp, or the arrival time.
        std::cout << message.getDateTime("%H:%M") << ' ' << message.getFrom() << ": " << message.getBody()
                  << '\n';
        // Answer a delivery request, then reply in the same thread.
        if (message.findX("jabber:x:event") && !message.getID().empty()) session << message.delivered();
        if (message.getType() == corvane::Message::Chat) session << message.replyTo("Here I am.");
    });
}
//! [receive]

//! [presence]
void announcePresence(corvane::Session& session) {
    // Available, away, with a status text and priority 5.
    session << corvane::Presence("", corvane::Presence::Available, corvane::Presence::Away, "At lunch", "5");
    // Directed presence to one contact.
    session << corvane::Presence("romeo@example.org", corvane::Presence::Available, corvane::Presence::DND,
                                 "", "0");
}

void goOffline(corvane::Session& session) {
    session << corvane::Presence("", corvane::Presence::Unavailable, corvane::Presence::Invalid, "Bye", "0");
}

void watchPresence(corvane::Session& session) {
    // The presence store and the roster already hold the new presence here.
    session.sigPresence.connect([](const corvane::Presence& presence, corvane::Presence::Type previous) {
        bool wasOnline = previous != corvane::Presence::Unavailable;
        bool isOnline = presence.getType() == corvane::Presence::Available;
        if (wasOnline != isOnline)
            std::cout << presence.getFrom() << (isOnline ? " arrives" : " leaves") << '\n';
        else
            std::cout << presence.getFrom() << " is " << presence.getShow_str() << ": " << presence.getStatus()
                      << '\n';
    });
    session.sigUnsubscribed.connect([](const corvane::Presence& presence) {
        std::cout << presence.getFrom() << " no longer shares presence\n";
    });
}
//! [presence]

int main() {
    corvane::Session session;
    receiveMessages(session);
    watchPresence(session);
    return 0;
}
