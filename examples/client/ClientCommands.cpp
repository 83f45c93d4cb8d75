#include "Client.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

namespace example {

using corvane::Presence;
using corvane::Roster;

namespace {

const char* const helpText =
    "msg JID TEXT             send a chat message\n"
    "roster                   show the contacts\n"
    "add JID [NICKNAME]       add a contact and ask to see its presence\n"
    "group JID [GROUP...]     file a contact under these groups (none: unfiled)\n"
    "remove JID               remove a contact\n"
    "allow JID | deny JID     answer a request to see your presence\n"
    "presence SHOW [STATUS]   SHOW: available, chat, away, xa, dnd or unavailable\n"
    "version JID              ask JID for its software version\n"
    "disco JID                ask JID what it is and what it offers\n"
    "wait WHAT JID            WHAT: online, message, request or subscribed\n"
    "sleep SECONDS            pause\n"
    "quit                     log out\n";

// The rest of the line after the words already read, without leading blanks.
std::string rest(std::istringstream& words) {
    std::string text;
    std::getline(words >> std::ws, text);
    return text;
}

}  // namespace

void Client::runCommands() {
    while (!quitting && !finished) {
        if (wait != Wait::Nothing) {
            if (!waitIsOver()) {
                return;
            }
            wait = Wait::Nothing;
        }
        if (commands.empty()) {
            if (inputEnded) {
                quit();
            }
            return;
        }
        std::string line = commands.front();
        commands.pop_front();
        execute(line);
    }
}

void Client::execute(const std::string& line) {
    std::istringstream words(line);
    std::string command, jid;
    words >> command;
    if (command.empty() || command[0] == '#') {
        return;
    }
    if (command == "help") {
        std::cout << helpText << std::flush;
        return;
    }
    if (command == "quit") {
        quit();
        return;
    }
    if (command == "roster") {
        showRoster();
        return;
    }
    if (command == "presence") {
        std::string show;
        words >> show;
        setPresence(show, rest(words));
        return;
    }
    if (command == "sleep") {
        int seconds = 0;
        words >> seconds;
        waitFor(Wait::Pause, "", seconds);
        return;
    }
    if (command == "wait") {
        std::string what;
        words >> what >> jid;
        startWait(what, jid);
        return;
    }
    words >> jid;
    if (jid.empty()) {
        std::cerr << "corvane-client: '" << command << "' needs an address (try help)" << std::endl;
        return;
    }
    if (command == "msg") {
        sendMessage(jid, rest(words));
    } else if (command == "add") {
        addContact(jid, rest(words));
    } else if (command == "group") {
        setGroups(jid, rest(words));
    } else if (command == "remove") {
        session.roster().deleteUser(jid);
        std::cout << "* asked the server to remove " << jid << std::endl;
    } else if (command == "allow" || command == "deny") {
        bool allow = command == "allow";
        session << Presence(jid, allow ? Presence::Subscribed : Presence::Unsubscribed,
                            Presence::Invalid, "", "0");
        std::cout << "* " << (allow ? "allowed " : "denied ") << jid << " to see your presence"
                  << std::endl;
    } else if (command == "version") {
        session.queryNamespace("jabber:iq:version", sigc::mem_fun(*this, &Client::onVersionAnswer),
                               jid);
        waitFor(Wait::Answer, jid, options.timeoutSeconds);
    } else if (command == "disco") {
        session.discoDB().cache(jid, sigc::mem_fun(*this, &Client::onDiscoAnswer), false);
        waitFor(Wait::Answer, jid, options.timeoutSeconds);
    } else {
        std::cerr << "corvane-client: unknown command '" << command << "' (try help)" << std::endl;
    }
}

void Client::sendMessage(const std::string& jid, const std::string& text) {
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
    session << Presence(jid, Presence::Subscribe, Presence::Invalid, "", "0");
    std::cout << "* added " << jid << " and asked to see its presence" << std::endl;
}

void Client::setGroups(const std::string& jid, const std::string& groups) {
    if (!session.roster().containsJID(jid)) {
        std::cerr << "corvane-client: " << jid << " is not in the roster" << std::endl;
        return;
    }
    Roster::Item item = session.roster()[jid];
    item.clearGroups();
    std::istringstream names(groups);
    for (std::string group; names >> group;) {
        item.addToGroup(group);
    }
    session.roster().update(item);
    std::cout << "* asked the server to file " << jid << " under "
              << (groups.empty() ? "no group" : groups) << std::endl;
}

void Client::setPresence(const std::string& show, const std::string& status) {
    static const struct {
        const char* name;
        Presence::Type type;
        Presence::Show show;
    } choices[] = {
        {"available", Presence::Available, Presence::Online},
        {"chat", Presence::Available, Presence::Chat},
        {"away", Presence::Available, Presence::Away},
        {"xa", Presence::Available, Presence::XA},
        {"dnd", Presence::Available, Presence::DND},
        {"unavailable", Presence::Unavailable, Presence::Offline},
    };
    for (const auto& choice : choices) {
        if (show == choice.name) {
            session << Presence("", choice.type, choice.show, status, "0");
            std::cout << "* you are now " << show << (status.empty() ? "" : " (" + status + ")")
                      << std::endl;
            return;
        }
    }
    std::cerr << "corvane-client: unknown presence '" << show << "' (try help)" << std::endl;
}

void Client::startWait(const std::string& what, const std::string& jid) {
    static const struct {
        const char* name;
        Wait wait;
    } kinds[] = {
        {"online", Wait::Online},
        {"message", Wait::Message},
        {"request", Wait::Request},
        {"subscribed", Wait::Subscribed},
    };
    for (const auto& kind : kinds) {
        if (what == kind.name && !jid.empty()) {
            waitFor(kind.wait, jid, options.timeoutSeconds);
            return;
        }
    }
    std::cerr << "corvane-client: wait needs one of online, message, request, subscribed and an "
                 "address"
              << std::endl;
}

}  // namespace example
