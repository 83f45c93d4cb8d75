/*
 * Works off the queue of commands, one at a time. runCommands takes the front command, execute
 * picks the action, and small helpers turn it into stanzas or roster changes on the session. A
 * command that has to hold up the ones behind it, such as a sleep or a version query, sets a wait
 * with waitFor and returns. The queue then stands still until waitIsOver says so or an event
 * handler clears the wait. The lines printed here confirm what was asked, not what the server made
 * of it.
 */
#include "Client.h"

#include <iostream>
#include <sstream>

namespace example {

using corvane::Presence;
using corvane::Roster;

// Returns instead of blocking when a wait is still open, so it has to be called again after events
// or time have passed. The wait starts out as Login, which keeps every command back until that one
// is over. The wait is tested before the empty queue, so when the input ends right after "version
// JID", the answer or the timeout still comes before quit().
void Client::runCommands() {
    while (!quitting && !finished) {
        if (wait != Wait::Nothing) {
            if (!waitIsOver()) return;
            wait = Wait::Nothing;
        }
        if (commands.empty()) {
            if (inputEnded) quit();
            return;
        }
        // Copied, because the reference from front() dangles after pop_front().
        Command command = commands.front();
        commands.pop_front();
        execute(command);
    }
}

void Client::execute(const Command& command) {
    const std::string& jid = command.address;
    switch (command.action) {
        case Command::Nothing:
            break;
        case Command::Help:
            std::cout << commandHelp() << std::flush;
            break;
        case Command::Quit:
            quit();
            break;
        case Command::Roster:
            showRoster();
            break;
        case Command::SetPresence:
            setPresence(command);
            break;
        case Command::Sleep:
            // A pause lasts as long as the command says; the other waits started in this file are
            // bounded by options.timeoutSeconds.
            waitFor(Wait::Pause, "", command.seconds);
            break;
        case Command::Wait:
            startWait(command);
            break;
        case Command::SendMessage:
            sendMessage(jid, command.text);
            break;
        case Command::Add:
            addContact(jid, command.text);
            break;
        case Command::Group:
            setGroups(jid, command.text);
            break;
        case Command::Remove:
            session.roster().deleteUser(jid);
            std::cout << "* asked the server to remove " << jid << std::endl;
            break;
        case Command::Allow:
        case Command::Deny: {
            bool allow = command.action == Command::Allow;
            session << Presence(jid, allow ? Presence::Subscribed : Presence::Unsubscribed, Presence::Invalid, "", "0");
            std::cout << "* " << (allow ? "allowed " : "denied ") << jid << " to see your presence" << std::endl;
            break;
        }
        case Command::Version:
            session.queryNamespace("jabber:iq:version", sigc::mem_fun(*this, &Client::onVersionAnswer), jid);
            waitFor(Wait::Answer, jid, options.timeoutSeconds);
            break;
        case Command::Disco:
            session.discoDB().cache(jid, sigc::mem_fun(*this, &Client::onDiscoAnswer), false);
            waitFor(Wait::Answer, jid, options.timeoutSeconds);
            break;
    }
}

void Client::sendMessage(const std::string& jid, const std::string& text) {
    // Sending is all that happens here. If the message bounces, the error arrives later through
    // onMessage.
    session << corvane::Message(jid, text, corvane::Message::Chat, false);
    std::cout << "you to " << jid << ": " << text << std::endl;
}

void Client::showRoster() {
    const Roster& roster = session.roster();
    std::cout << "* " << roster.size() << (roster.size() == 1 ? " contact" : " contacts") << std::endl;
    for (const Roster::Item& item : roster) {
        std::cout << "  " << item.getNickname() << " <" << item.getJID() << "> "
                  << (item.isAvailable() ? "online" : "offline") << std::endl;
    }
}

void Client::addContact(const std::string& jid, const std::string& nickname) {
    session.roster() << Roster::Item(jid, nickname);
    // The roster entry alone does not bring the contact's presence; that takes a subscription,
    // which the contact has to grant.
    session << Presence(jid, Presence::Subscribe, Presence::Invalid, "", "0");
    std::cout << "* added " << jid << " and asked to see its presence" << std::endl;
}

void Client::setGroups(const std::string& jid, const std::string& groups) {
    if (!session.roster().containsJID(jid)) {
        std::cerr << "corvane-client: " << jid << " is not in the roster" << std::endl;
        return;
    }
    // A copy is changed and handed to update(). The old groups are cleared first, so the command
    // replaces the groups and does not add to them.
    Roster::Item item = session.roster()[jid];
    item.clearGroups();
    std::istringstream names(groups);
    // Extraction splits at blanks: "Friends Work" files the contact under two groups, and an empty
    // text leaves it in none.
    for (std::string group; names >> group;) item.addToGroup(group);
    session.roster().update(item);
    std::cout << "* asked the server to file " << jid << " under " << (groups.empty() ? "no group" : groups)
              << std::endl;
}

void Client::setPresence(const Command& command) {
    // A presence without an addressee goes to the server, which passes it on to the subscribed
    // contacts.
    session << Presence("", command.presenceType, command.show, command.text, "0");
    std::cout << "* you are now " << command.showName << (command.text.empty() ? "" : " (" + command.text + ")")
              << std::endl;
}

void Client::startWait(const Command& command) {
    Wait what = Wait::Online;
    switch (command.awaited) {
        case Command::Online:
            what = Wait::Online;
            break;
        case Command::MessageFrom:
            what = Wait::Message;
            break;
        case Command::RequestFrom:
            what = Wait::Request;
            break;
        case Command::Subscribed:
            what = Wait::Subscribed;
            break;
    }
    waitFor(what, command.address, options.timeoutSeconds);
}

}  // namespace example
