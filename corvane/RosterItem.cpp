#include <corvane/Roster.h>

#include <corvane/JID.h>
#include <orlix/XMLAccumulator.h>

namespace corvane {

namespace {

const char* const subscriptionTexts[] = {"none", "to", "from", "both", "remove"};

}  // namespace

// A gateway or transport registration: no user part, but a resource.
bool Roster::isAgentAddress(const std::string& jid) {
    return jid.find('@') == std::string::npos && jid.find('/') != std::string::npos;
}

Roster::Item::Item(const orlix::Element& item) : availability(0), subscription(None), pending(false) { load(item); }

Roster::Item::Item(Roster& roster, const orlix::Element& item) : Item(item) { roster.refile(jid, Groups(), *this); }

Roster::Item::Item(const std::string& address, const std::string& name)
    : availability(0), subscription(None), pending(false), nickname(name), jid(address) {}

void Roster::Item::load(const orlix::Element& item) {
    jid = item.getAttrib("jid");
    nickname = item.getAttrib("name");
    if (nickname.empty()) nickname = jid;
    subscription = translateS10N(item.getAttrib("subscription"));
    pending = item.cmpAttrib("ask", "subscribe");

    // Servers file groups as <group/> children, but any child element's text
    // counts, as older servers and clients wrote other names.
    groups.clear();
    madeUpGroup.clear();
    for (const orlix::Node* child : item) {
        if (child->getType() != orlix::Node::ntElement) continue;
        std::string group = static_cast<const orlix::Element*>(child)->getCDATA();
        if (!group.empty()) groups.insert(group);
    }

    // Groups named here exist only in this copy: writing them back would file
    // the contact under them on the server, for every other client to show.
    const char* madeUp = nullptr;
    if (pending)
        madeUp = "Pending";
    else if (groups.empty())
        madeUp = isAgentAddress(jid) ? "Agents" : "Unfiled";
    if (madeUp && groups.insert(madeUp).second) madeUpGroup = madeUp;
}

std::string Roster::translateS10N(Subscription subscription) {
    if (subscription < None || subscription > Remove) return subscriptionTexts[None];
    return subscriptionTexts[subscription];
}

Roster::Subscription Roster::translateS10N(const std::string& text) {
    for (int value = To; value <= Remove; ++value)
        if (text == subscriptionTexts[value]) return static_cast<Subscription>(value);
    return None;
}

std::string Roster::filterJID(const std::string& jid) {
    if (jid.find('@') != std::string::npos) return JID::getUserHost(jid);
    return orlix::escape(jid);
}

}  // namespace corvane
