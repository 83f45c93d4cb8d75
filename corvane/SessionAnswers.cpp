#include <corvane/Session.h>

#include <corvane/JID.h>
#include <corvane/Version.h>
#include <orlix/detail/XMLAccumulatorEscape.h>

#include <vector>

// Routing of received iq queries: roster pushes go to the roster, version,
// last-activity and disco#info requests are answered by the session, time
// requests are left unanswered, and everything else goes to sigIQ.

namespace corvane {

namespace {

const char* const discoInfoNamespace = "http://jabber.org/protocol/disco#info";
const char* const poweredBy = " (powered by corvane " CORVANE_VERSION ")";

// The attributes of a result to the request iq, in the order serialisation
// writes them: addressed back to its sender, with the request's id. A request
// without "from" came from the server on the account's behalf, and the answer
// goes back the same way, without "to" (to='' would name no one).
template <typename Put>
void addressAnswer(const orlix::Element& iq, Put put) {
    put("id", iq.getAttrib("id"));
    const std::string from = iq.getAttrib("from");
    if (!from.empty()) put("to", from);
    put("type", "result");
}

// A child of an answer's query: an element holding value as its text, or,
// with an attribute name, an empty element holding that one attribute.
struct Child {
    const char* name;
    const char* attribute;
    const std::string& value;
};

// What an answer's query holds besides its namespace: an attribute that sorts
// before "xmlns" (or none) and children.
struct Content {
    const char* attribute;
    const std::string* value;
    std::vector<Child> children;
};

// The answer as a packet, for the outgoing path queries and sigTransmitPacket.
Packet answerPacket(const orlix::Element& iq, const std::string& ns, const Content& content) {
    Packet answer("iq");
    orlix::Element& root = answer.getBaseElement();
    addressAnswer(iq, [&root](const char* name, const std::string& value) { root.putAttrib(name, value); });
    orlix::Element* query = root.addElement("query", nullptr);
    query->putAttrib("xmlns", ns);
    if (content.attribute) query->putAttrib(content.attribute, *content.value);
    for (const Child& child : content.children)
        if (child.attribute)
            query->addElement(child.name, nullptr)->putAttrib(child.attribute, child.value);
        else
            query->addElement(child.name, child.value, false);
    return answer;
}

// The text that answerPacket serialises to, written without building it.
std::string answerText(const orlix::Element& iq, const std::string& ns, const Content& content) {
    // Room for a usual answer, so that it is not moved as it grows.
    std::string text;
    text.reserve(256);
    text = "<iq";
    addressAnswer(
        iq, [&text](const char* name, const std::string& value) { orlix::detail::appendAttribute(text, name, value); });
    text += "><query";
    if (content.attribute) orlix::detail::appendAttribute(text, content.attribute, *content.value);
    orlix::detail::appendAttribute(text, "xmlns", ns);
    if (content.children.empty()) return text + "/></iq>";
    text += '>';
    for (const Child& child : content.children) {
        text += '<';
        text += child.name;
        if (child.attribute) {
            orlix::detail::appendAttribute(text, child.attribute, child.value);
            text += "/>";
            continue;
        }
        text += '>';
        orlix::detail::appendEscaped(text, child.value);
        text += "</";
        text += child.name;
        text += '>';
    }
    return text + "</query></iq>";
}

// Sends the answer as a packet when packets are watched (Session::packetsWatched),
// otherwise as its text.
void sendAnswer(Session& session, bool packetsWatched, const orlix::Element& iq, const std::string& ns,
                const Content& content) {
    if (packetsWatched)
        session << answerPacket(iq, ns, content);
    else
        session << answerText(iq, ns, content).c_str();
}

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
        if (ns == "jabber:iq:time") return;
        if (answerRequest(iq, ns)) return;
    }
    sigIQ(iq);
}

bool Session::answerRequest(const orlix::Element& iq, const std::string& ns) {
    // The id is what makes a result the answer to its request; without one
    // the result would answer nothing (and an id='' names nothing either).
    if (iq.getAttrib("id").empty()) return false;
    if (ns == "jabber:iq:version")
        answerVersion(iq, ns);
    else if (ns == "jabber:iq:last")
        answerLast(iq, ns);
    else if (ns == discoInfoNamespace)
        answerDiscoInfo(iq, ns);
    else
        return false;
    return true;
}

void Session::answerVersion(const orlix::Element& iq, const std::string& ns) {
    std::string name, version, os;
    sigVersionRequest(name, version, os);
    version += poweredBy;
    const Content content{
        nullptr, nullptr, {{"name", nullptr, name}, {"version", nullptr, version}, {"os", nullptr, os}}};
    sendAnswer(*this, packetsWatched(), iq, ns, content);
}

void Session::answerLast(const orlix::Element& iq, const std::string& ns) {
    std::string seconds;
    sigLastRequest(seconds);
    sendAnswer(*this, packetsWatched(), iq, ns, Content{"seconds", &seconds, {}});
}

void Session::answerDiscoInfo(const orlix::Element& iq, const std::string& ns) {
    Content content{nullptr, nullptr, {}};
    for (const std::string& feature : features) content.children.push_back({"feature", "var", feature});
    sendAnswer(*this, packetsWatched(), iq, ns, content);
}

bool Session::packetsWatched() const { return !outgoingQueries.empty() || !sigTransmitPacket.empty(); }

}  // namespace corvane
