/*
 * Turns what the session reports into readable lines on standard output. Some handlers also leave
 * state for the command list: onMessage and onPresenceRequest record who wrote or asked, and the
 * two answer handlers end a Wait::Answer. No handler here runs the next command itself; that is
 * left to runCommands. The two describe functions word roster items and presences for the
 * handlers.
 */
#include "Client.h"

#include <iostream>
#include <sys/utsname.h>

#include <corvane/JID.h>
#include <corvane/Version.h>

namespace example {

using corvane::Presence;
using corvane::Roster;

namespace {

// The nickname is left out when it equals the address, and the group part when there are no
// groups. Groups Friends and Work end the text with ", groups: Friends, Work".
std::string describe(const Roster::Item& item) {
    std::string text = item.getJID();
    if (item.getNickname() != item.getJID()) text += " (" + item.getNickname() + ")";
    text += ", subscription " + Roster::translateS10N(item.getSubsType());
    if (item.isPending()) text += ", asked";
    std::string groups;
    for (const std::string& group : item) groups += (groups.empty() ? "" : ", ") + group;
    return text + (groups.empty() ? "" : ", groups: " + groups);
}

// Unavailable and Error return early, so their status text is not shown. Any other type counts as
// online, refined by the show value: Away with the status "lunch" gives "away (lunch)".
std::string describe(const Presence& presence) {
    if (presence.getType() == Presence::Unavailable) return "offline";
    if (presence.getType() == Presence::Error) return "unreachable";
    std::string text = "online";
    switch (presence.getShow()) {
        case Presence::Chat:
            text = "free to chat";
            break;
        case Presence::Away:
            text = "away";
            break;
        case Presence::XA:
            text = "away for long";
            break;
        case Presence::DND:
            text = "busy";
            break;
        default:
            break;
    }
    if (!presence.getStatus().empty()) text += " (" + presence.getStatus() + ")";
    return text;
}

}  // namespace

void Client::onMessage(const corvane::Message& message) {
    std::string from = message.getFrom();
    // An error returns before the sender is recorded, so a bounced message does not count as one
    // received from that address.
    if (message.getType() == corvane::Message::Error) {
        std::cout << "error: a message to " << from << " was not delivered (" << message.getError() << ")" << std::endl;
        return;
    }
    if (message.getBody().empty()) return;  // typing notices and the like
    std::cout << "message from " << from << ": " << message.getBody() << std::endl;
    unreadMessages.insert(corvane::JID::getUserHost(from));
}

void Client::onPresence(const Presence& presence, Presence::Type) {
    if (presence.getFrom() == session.getLocalJID()) return;  // the server echoing our own presence
    // Has to come before the general line below, because describe would word a Subscribed presence
    // as "online".
    if (presence.getType() == Presence::Subscribed) {
        std::cout << "presence: " << presence.getFrom() << " lets you see its presence" << std::endl;
        return;
    }
    std::cout << "presence: " << presence.getFrom() << " is " << describe(presence) << std::endl;
}

void Client::onPresenceRequest(const Presence& presence) {
    std::string from = corvane::JID::getUserHost(presence.getFrom());
    if (presence.getType() == Presence::Subscribe) {
        std::cout << "request: " << from << " asks to see your presence (allow " << from << " / deny " << from << ")"
                  << std::endl;
        // Only a request to subscribe is recorded; the other branch just reports. Nothing is
        // answered here: that takes an allow or deny command.
        requests.insert(from);
    } else {
        std::cout << "request: " << from << " no longer wants to see your presence" << std::endl;
    }
}

void Client::onUnsubscribed(const Presence& presence) {
    std::cout << "presence: " << corvane::JID::getUserHost(presence.getFrom()) << " does not let you see its presence"
              << std::endl;
}

void Client::onItemAdded(const Roster::Item& item) { std::cout << "roster: " << describe(item) << std::endl; }

void Client::onItemChanged(const Roster::Item& item) { std::cout << "roster: " << describe(item) << std::endl; }

void Client::onItemRemoving(const Roster::Item& item) { std::cout << "roster: removed " << item.getJID() << std::endl; }

// The answer goes back through the three reference parameters. If uname fails, the system is given
// as plain "POSIX".
void Client::onVersionRequest(std::string& name, std::string& version, std::string& os) {
    name = "corvane-client";
    version = CORVANE_VERSION;
    utsname system{};
    os = uname(&system) == 0 ? std::string(system.sysname) + " " + system.release : "POSIX";
    std::cout << "* answered a request for our software version" << std::endl;
}

void Client::onVersionAnswer(const orlix::Element& iq) {
    const orlix::Element* query = iq.findElement("query");
    // An error reply and a result without a query element are treated alike. The null test also
    // guards the uses of query in the other branch.
    if (!iq.cmpAttrib("type", "result") || query == nullptr) {
        std::cout << "version: " << iq.getAttrib("from") << " did not tell its version" << std::endl;
    } else {
        std::cout << "version: " << iq.getAttrib("from") << " runs " << query->getChildCData("name") << ' '
                  << query->getChildCData("version");
        // The operating system is optional in the answer, so " on " is printed only when one is
        // named.
        std::string os = query->getChildCData("os");
        std::cout << (os.empty() ? "" : " on " + os) << std::endl;
    }
    // Ends the wait whether or not the answer was useful. The test matters for a late answer: if
    // the list has moved on to a sleep, for instance, that wait is left alone.
    if (wait == Wait::Answer) wait = Wait::Nothing;
}

// A null item means that nothing could be learned, and it still ends the wait at the bottom.
void Client::onDiscoAnswer(const corvane::DiscoDB::Item* item) {
    if (item == nullptr) {
        std::cout << "disco: no information" << std::endl;
    } else {
        std::cout << "disco: " << item->getJID() << " is";
        // The separator is a blank before the first entry and a comma from then on, so the lists
        // read " a, b" without a count. It is reset before the features.
        const char* separator = " ";
        for (const auto* identity : item->getIdentityList()) {
            std::cout << separator << identity->getCategory() << '/' << identity->getType();
            separator = ", ";
        }
        if (item->getIdentityList().empty()) std::cout << " of no stated kind";
        std::cout << "; offers";
        separator = " ";
        for (const std::string& feature : item->getFeatureList()) {
            std::cout << separator << feature;
            separator = ", ";
        }
        std::cout << std::endl;
    }
    if (wait == Wait::Answer) wait = Wait::Nothing;
}

}  // namespace example
