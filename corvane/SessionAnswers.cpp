#include <corvane/Session.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include <corvane/JID.h>
#include <corvane/Version.h>
#include <orlix/ElementStream.h>
#include <orlix/detail/XMLAccumulatorEscape.h>

// Routing of received iqs and the answers the session owes (RFC 6120 8.4):
// roster pushes go to the roster and are acknowledged, version, last-activity,
// disco#info and ping requests are answered by the session, and a get or set
// that nothing takes is refused with service-unavailable.

namespace corvane {

namespace {

const char* const discoInfoNamespace = "http://jabber.org/protocol/disco#info";
const char* const pingNamespace = "urn:xmpp:ping";
const char* const poweredBy = " (powered by corvane " CORVANE_VERSION ")";

// What the session answers by itself, in the order the disco#info answer
// lists it.
const std::array<const char*, 4> ownFeatures = {discoInfoNamespace, "jabber:iq:last", "jabber:iq:version",
                                                pingNamespace};

// An answer copies the request's id and sender, escaped, which can make it
// up to six times their length. A request whose id or sender is longer than
// these gets no answer at all, so that no answer exceeds twice its request by
// more than a few KiB: an id is a short token, and no JID is longer than three
// parts of 1023 bytes and their two separators (RFC 7622 3.1).
const std::size_t maxAnsweredIDLength = 1024;
const std::size_t maxAnsweredSenderLength = 3071;

// The attributes of an answer to the request iq, in the order serialisation
// writes them: addressed back to its sender, with the request's id. A request
// without "from" came from the server on the account's behalf, and the answer
// goes back the same way, without "to" (to='' would name no one).
template <typename Put>
void addressAnswer(const orlix::Element& iq, const char* type, Put put) {
    put("id", iq.getAttrib("id"));
    const std::string from = iq.getAttrib("from");
    if (!from.empty()) put("to", from);
    put("type", type);
}

// One attribute of an answer's element; a null name ends the list.
struct Attribute {
    const char* name;
    const std::string* value;
};

// A child of an answer's query: an element holding text, or, without text, an
// empty element with up to three attributes in the order serialisation
// writes them (ascending names).
struct Child {
    const char* name;
    std::array<Attribute, 3> attributes;
    const std::string* text;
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
    addressAnswer(iq, "result", [&root](const char* name, const std::string& value) { root.putAttrib(name, value); });
    orlix::Element* query = root.addElement("query", nullptr);
    query->putAttrib("xmlns", ns);
    if (content.attribute) query->putAttrib(content.attribute, *content.value);
    for (const Child& child : content.children) {
        if (child.text) {
            query->addElement(child.name, *child.text, false);
            continue;
        }
        orlix::Element* element = query->addElement(child.name, nullptr);
        for (const Attribute& attribute : child.attributes)
            if (attribute.name) element->putAttrib(attribute.name, *attribute.value);
    }
    return answer;
}

// The text that answerPacket serialises to, written without building it.
std::string answerText(const orlix::Element& iq, const std::string& ns, const Content& content) {
    // Room for a usual answer, so that it is not moved as it grows.
    std::string text;
    text.reserve(256);
    text = "<iq";
    addressAnswer(iq, "result", [&text](const char* name, const std::string& value) {
        orlix::detail::appendAttribute(text, name, value);
    });
    text += "><query";
    if (content.attribute) orlix::detail::appendAttribute(text, content.attribute, *content.value);
    orlix::detail::appendAttribute(text, "xmlns", ns);
    if (content.children.empty()) return text + "/></iq>";
    text += '>';
    for (const Child& child : content.children) {
        text += '<';
        text += child.name;
        if (!child.text) {
            for (const Attribute& attribute : child.attributes)
                if (attribute.name) orlix::detail::appendAttribute(text, attribute.name, *attribute.value);
            text += "/>";
            continue;
        }
        text += '>';
        orlix::detail::appendEscaped(text, *child.text);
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

// An answer without a query: an empty result, or an error.
Packet bareAnswer(const orlix::Element& iq, const char* type) {
    Packet answer("iq");
    orlix::Element& root = answer.getBaseElement();
    addressAnswer(iq, type, [&root](const char* name, const std::string& value) { root.putAttrib(name, value); });
    return answer;
}

bool isOwnFeature(const std::string& feature) {
    for (const char* own : ownFeatures)
        if (feature == own) return true;
    return false;
}

bool isRequest(const orlix::Element& iq) { return iq.cmpAttrib("type", "get") || iq.cmpAttrib("type", "set"); }

bool isPing(const orlix::Element& iq) {
    if (!iq.cmpAttrib("type", "get")) return false;
    const orlix::Element* ping = iq.findElement("ping");
    return ping && ping->cmpAttrib("xmlns", pingNamespace);
}

}  // namespace

void Session::addFeature(const std::string& feature) {
    if (isOwnFeature(feature)) return;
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

Session::OpenRequest::OpenRequest(Session& owner, const orlix::Element& iq)
    : session(owner), outer(owner.openRequest), id(iq.findAttrib("id")) {
    session.openRequest = this;
}

Session::OpenRequest::~OpenRequest() { session.openRequest = outer; }

void Session::onIQ(const orlix::Element& iq) {
    // Only a get or set is owed an answer; results and errors never get one.
    OpenRequest request(*this, iq);
    request.settled = !isRequest(iq) || !answerable(iq);
    callIQHandlers(iq);
    if (const orlix::Element* query = iq.findElement("query")) {
        routeQuery(iq, *query, request);
    } else if (isPing(iq)) {
        if (owesAnswer(request)) *this << bareAnswer(iq, "result");
        request.settled = true;
        sigIQ(iq);
    }
    if (incomingQueries.run(iq)) request.settled = true;
    if (!refuseUnhandled || !owesAnswer(request)) return;
    Packet refusal = bareAnswer(iq, "error");
    orlix::Element* error = refusal.getBaseElement().addElement("error", nullptr);
    error->putAttrib("type", "cancel");
    error->addElement("service-unavailable", nullptr)->putAttrib("xmlns", "urn:ietf:params:xml:ns:xmpp-stanzas");
    *this << refusal;
}

void Session::routeQuery(const orlix::Element& iq, const orlix::Element& query, OpenRequest& request) {
    if (query.cmpAttrib("xmlns", "jabber:iq:roster")) {
        const bool push = iq.cmpAttrib("type", "set");
        if (fromServer(iq)) {
            rosterStore.update(query);
            sigRoster(query);
            // RFC 6121 2.1.6: a push is acknowledged once applied.
            if (push && owesAnswer(request)) *this << bareAnswer(iq, "result");
        }
        // A push from anyone else is ignored, unanswered (RFC 6121 2.1.6).
        if (push) request.settled = true;
    }

    const std::string ns = query.getAttrib("xmlns");
    if (iq.cmpAttrib("type", "get")) {
        if (ns == "jabber:iq:time") return;
        // What goes out meanwhile is the session's own answer: there is no
        // need to read it back to learn that the request has one.
        const bool settledBefore = request.settled;
        request.settled = true;
        if (answerRequest(iq, ns)) return;
        request.settled = settledBefore;
    }
    sigIQ(iq);
}

bool Session::answerable(const orlix::Element& iq) {
    // The id is what makes a result the answer to its request; without one
    // the result would answer nothing (and an id='' names nothing either).
    const std::string* id = iq.findAttrib("id");
    if (!id || id->empty() || id->size() > maxAnsweredIDLength) return false;
    const std::string* from = iq.findAttrib("from");
    return !from || from->size() <= maxAnsweredSenderLength;
}

// The answers RFC 6120 8.4 asks for go out only on the stream the session has
// logged in to, never to what arrives during the login.
bool Session::owesAnswer(const OpenRequest& request) const {
    return !request.settled && !closed && connState == Connected;
}

bool Session::answerRequest(const orlix::Element& iq, const std::string& ns) {
    if (!answerable(iq)) return false;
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
        nullptr, nullptr, {Child{"name", {}, &name}, Child{"version", {}, &version}, Child{"os", {}, &os}}};
    sendAnswer(*this, packetsWatched(), iq, ns, content);
}

void Session::answerLast(const orlix::Element& iq, const std::string& ns) {
    std::string seconds;
    sigLastRequest(seconds);
    sendAnswer(*this, packetsWatched(), iq, ns, Content{"seconds", &seconds, {}});
}

void Session::answerDiscoInfo(const orlix::Element& iq, const std::string& ns) {
    // The identity's name is the one the version answer would give.
    std::string name, version, os;
    sigVersionRequest(name, version, os);
    static const std::string client = "client";
    Content content{nullptr, nullptr, {}};
    content.children.reserve(1 + ownFeatures.size() + features.size());
    content.children.push_back(Child{"identity",
                                     {Attribute{"category", &client}, Attribute{name.empty() ? nullptr : "name", &name},
                                      Attribute{"type", &identityType}},
                                     nullptr});
    // Texts the children can point at for the length of the answer.
    std::array<std::string, ownFeatures.size()> own;
    for (std::size_t i = 0; i < own.size(); ++i) {
        own[i] = ownFeatures[i];
        content.children.push_back(Child{"feature", {Attribute{"var", &own[i]}}, nullptr});
    }
    for (const std::string& feature : features)
        content.children.push_back(Child{"feature", {Attribute{"var", &feature}}, nullptr});
    sendAnswer(*this, packetsWatched(), iq, ns, content);
}

bool Session::packetsWatched() const { return !outgoingQueries.empty() || !sigTransmitPacket.empty(); }

void Session::noteSent(const orlix::Element& stanza) {
    if (stanza.getName() != "iq" || !(stanza.cmpAttrib("type", "result") || stanza.cmpAttrib("type", "error"))) return;
    const std::string* id = stanza.findAttrib("id");
    if (id && openRequest->id && *id == *openRequest->id) openRequest->settled = true;
}

void Session::noteSent(const char* text) {
    // Only an answer written out as text needs reading back; any other text
    // is passed over without parsing it.
    if (std::strncmp(text, "<iq", 3) != 0) return;
    try {
        const std::unique_ptr<orlix::Element> stanza(orlix::ElementStream::parseAtOnce(text));
        if (stanza) noteSent(*stanza);
    } catch (...) {
        // Not one whole element: it answers nothing.
    }
}

}  // namespace corvane
