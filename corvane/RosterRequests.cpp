#include <corvane/Roster.h>

#include <sigc++/adaptors/bind.h>
#include <sigc++/functors/mem_fun.h>

#include <corvane/Session.h>

// The requests that ask the server to change the roster. Servers refuse an iq
// without an id, so each takes one although nothing waits for its answer: the
// server's roster push is what changes the roster.

namespace corvane {

namespace {

const char* const rosterNamespace = "jabber:iq:roster";
const char* const registerNamespace = "jabber:iq:register";

// The "item" child of a roster request's query, for jid.
orlix::Element* itemOf(orlix::Element& request, const std::string& jid) {
    orlix::Element* item = request.findElement("query")->addElement("item", nullptr);
    item->putAttrib("jid", jid);
    return item;
}

}  // namespace

void Roster::fetch() const {
    orlix::Element iq = RequestTracker::newRequest("get", std::string(), rosterNamespace);
    session.sendRequest(iq);
}

void Roster::update(const Item& item) {
    orlix::Element iq = RequestTracker::newRequest("set", std::string(), rosterNamespace);
    orlix::Element* entry = itemOf(iq, item.jid);
    if (!item.nickname.empty()) entry->putAttrib("name", item.nickname);
    for (const std::string& group : item.groups)
        if (!item.isMadeUpGroup(group)) entry->addElement("group", group, false);
    session.sendRequest(iq);
}

Roster& Roster::operator<<(const Item& item) {
    update(item);
    return *this;
}

void Roster::deleteUser(const std::string& jid) {
    orlix::Element iq = RequestTracker::newRequest("set", std::string(), rosterNamespace);
    itemOf(iq, jid)->putAttrib("subscription", "remove");
    session.sendRequest(iq);

    session.send(Presence(jid, Presence::Unsubscribe, Presence::Invalid, "", "0"));

    // A gateway registration outlives the roster entry unless the agent is
    // asked to drop it, which needs the key of its registration form.
    if (isAgentAddress(jid)) {
        session.queryNamespace(registerNamespace, sigc::bind(sigc::mem_fun(*this, &Roster::onAgentRegistration), jid),
                               jid);
    }
}

void Roster::onAgentRegistration(const orlix::Element& reply, const std::string& registration) {
    // An error reply carries no form, so there is no key to hand back.
    const orlix::Element* form = reply.findElement("query");
    if (form == nullptr) return;
    // The reply came from the registration itself (the request tracking
    // sees to that); the key goes back to it and nowhere else.
    orlix::Element iq = RequestTracker::newRequest("set", registration, registerNamespace);
    orlix::Element* query = iq.findElement("query");
    query->addElement("key", form->getChildCData("key"), false);
    query->addElement("remove", nullptr);
    session.sendRequest(iq);
}

}  // namespace corvane
