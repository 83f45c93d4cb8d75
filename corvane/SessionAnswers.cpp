#include <corvane/Session.h>

#include <corvane/JID.h>
#include <corvane/Version.h>

// Routing of received iq queries: roster pushes go to the roster, version,
// last-activity and disco#info requests are answered by the session, time
// requests are left unanswered, and everything else goes to sigIQ.

namespace corvane {

namespace {

const char* const discoInfoNamespace = "http://jabber.org/protocol/disco#info";
const char* const poweredBy = " (powered by corvane " CORVANE_VERSION ")";

// A result to the request iq, addressed back to its sender, with the
// request's id and an empty query of namespace ns.
Packet answerTo(const orlix::Element& iq, const std::string& ns) {
    Packet answer("iq");
    answer.getBaseElement().putAttrib("type", "result");
    answer.setTo(iq.getAttrib("from"));
    answer.setID(iq.getAttrib("id"));
    answer.getBaseElement().addElement("query", nullptr)->putAttrib("xmlns", ns);
    return answer;
}

orlix::Element& queryOf(Packet& answer) { return *answer.getBaseElement().findElement("query"); }

}  // namespace

void Session::addFeature(const std::string& feature) {
    for (const std::string& known : features)
        if (known == feature) return;
    features.push_back(feature);
}

// Only the server may change the roster: any contact can send an iq, and an
// error answer that echoes a change request is not a change.
bool Session::fromServer(const orlix::Element& iq) const {
    if (iq.cmpAttrib("type", "error")) return false;
    const std::string from = iq.getAttrib("from");
    return from.empty() || JID::compare(from, server) == 0 || JID::compare(from, username + "@" + server) == 0;
}

void Session::routeQuery(const orlix::Element& iq, const orlix::Element& query) {
    if (query.cmpAttrib("xmlns", "jabber:iq:roster") && fromServer(iq)) {
        rosterStore.update(query);
        sigRoster(query);
    }

    const std::string ns = query.getAttrib("xmlns");
    if (iq.cmpAttrib("type", "get")) {
        if (ns == "jabber:iq:version") {
            answerVersion(iq, ns);
            return;
        }
        if (ns == "jabber:iq:last") {
            answerLast(iq, ns);
            return;
        }
        if (ns == "jabber:iq:time") return;
        if (ns == discoInfoNamespace) {
            answerDiscoInfo(iq, ns);
            return;
        }
    }
    sigIQ(iq);
}

void Session::answerVersion(const orlix::Element& iq, const std::string& ns) {
    std::string name, version, os;
    sigVersionRequest(name, version, os);
    version += poweredBy;
    Packet answer = answerTo(iq, ns);
    orlix::Element& query = queryOf(answer);
    query.addElement("name", name, false);
    query.addElement("version", version, false);
    query.addElement("os", os, false);
    *this << answer;
}

void Session::answerLast(const orlix::Element& iq, const std::string& ns) {
    std::string seconds;
    sigLastRequest(seconds);
    Packet answer = answerTo(iq, ns);
    queryOf(answer).putAttrib("seconds", seconds);
    *this << answer;
}

void Session::answerDiscoInfo(const orlix::Element& iq, const std::string& ns) {
    Packet answer = answerTo(iq, ns);
    orlix::Element& query = queryOf(answer);
    for (const std::string& feature : features) query.addElement("feature", nullptr)->putAttrib("var", feature);
    *this << answer;
}

}  // namespace corvane
