#include <corvane/Roster.h>

#include <corvane/Session.h>

namespace corvane {

namespace {

const char* const rosterNamespace = "jabber:iq:roster";
const char* const registerNamespace = "jabber:iq:register";

// An iq with its id and type and an empty query child of the namespace; the
// query is returned so the caller can fill it. Servers refuse an iq without
// an id, so every request takes one although nothing waits for the answer.
orlix::Element* startRequest(orlix::Element& iq, Session& session, const char* type, const char* ns) {
    iq.putAttrib("id", session.getNextID());
    iq.putAttrib("type", type);
    orlix::Element* query = iq.addElement("query", nullptr);
    query->putAttrib("xmlns", ns);
    return query;
}

}  // namespace

void Roster::fetch() const {
    orlix::Element iq("iq", nullptr);
    startRequest(iq, session, "get", rosterNamespace);
    send(iq);
}

void Roster::update(const Item& item) {
    orlix::Element iq("iq", nullptr);
    orlix::Element* entry = startRequest(iq, session, "set", rosterNamespace)->addElement("item", nullptr);
    entry->putAttrib("jid", item.jid);
    if (!item.nickname.empty()) {
        entry->putAttrib("name", item.nickname);
    }
    for (const std::string& group : item.groups) {
        if (!item.isMadeUpGroup(group)) {
            entry->addElement("group", group, false);
        }
    }
    send(iq);
}

Roster& Roster::operator<<(const Item& item) {
    update(item);
    return *this;
}

void Roster::deleteUser(const std::string& jid) {
    orlix::Element iq("iq", nullptr);
    orlix::Element* entry = startRequest(iq, session, "set", rosterNamespace)->addElement("item", nullptr);
    entry->putAttrib("jid", jid);
    entry->putAttrib("subscription", "remove");
    send(iq);

    session << Presence(jid, Presence::Unsubscribe, Presence::Invalid, "", "0");

    // A gateway registration outlives the roster entry unless the agent is
    // asked to drop it, which needs the key of its registration form.
    if (isAgentAddress(jid)) {
        session.queryNamespace(registerNamespace, sigc::mem_fun(*this, &Roster::onAgentRegistration), jid);
    }
}

void Roster::onAgentRegistration(const orlix::Element& reply) {
    // An error reply carries no form, so there is no key to hand back.
    const orlix::Element* form = reply.findElement("query");
    if (form == nullptr) {
        return;
    }
    orlix::Element iq("iq", nullptr);
    iq.putAttrib("to", reply.getAttrib("from"));
    orlix::Element* query = startRequest(iq, session, "set", registerNamespace);
    query->addElement("key", form->getChildCData("key"), false);
    query->addElement("remove", nullptr);
    send(iq);
}

void Roster::send(const orlix::Element& request) const {
    session << request.toString().c_str();
}

}  // namespace corvane
