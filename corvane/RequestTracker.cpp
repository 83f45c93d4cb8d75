#include <corvane/RequestTracker.h>

#include <vector>

#include <corvane/JID.h>
#include <corvane/Packet.h>

namespace corvane {

namespace {

bool isAnswerType(const orlix::Element& iq) { return iq.cmpAttrib("type", "result") || iq.cmpAttrib("type", "error"); }

}  // namespace

std::string RequestTracker::getNextID() { return "j" + std::to_string(idCounter++); }

orlix::Element RequestTracker::newRequest(const char* type, const std::string& to, const std::string& ns,
                                          const char* child) {
    orlix::Element iq("iq", nullptr);
    iq.putAttrib("type", type);
    if (!to.empty()) iq.putAttrib("to", to);
    orlix::Element* payload = iq.addElement(child, nullptr);
    if (!ns.empty()) payload->putAttrib("xmlns", ns);
    return iq;
}

void RequestTracker::sendRequest(orlix::Element& request, const Handler& answer, Route route) {
    // A closed session takes no id either, so a reconnected one numbers its
    // requests as if the refused ones had never been asked for.
    if (isClosed()) return;
    const std::string id = getNextID();
    request.putAttrib("id", id);
    if (!answer.empty()) registerIQ(id, request.getAttrib("to"), answer);
    if (route == AsPacket)
        transmitPacket(Packet(request));
    else
        transmitText(request.toString());
}

void RequestTracker::queryNamespace(const std::string& ns, const Handler& handler, const std::string& to) {
    orlix::Element iq = newRequest("get", to, ns);
    sendRequest(iq, handler);
}

void RequestTracker::send(const Packet& packet) { transmitPacket(packet); }

void RequestTracker::registerIQ(const std::string& id, const std::string& to, const Handler& handler) {
    iqHandlers.emplace(id, PendingHandler{handler, to, true, false});
}

void RequestTracker::registerIQ(const std::string& id, const Handler& handler) {
    iqHandlers.emplace(id, PendingHandler{handler, std::string(), false, false});
}

bool RequestTracker::isAnswer(const orlix::Element& iq, const std::string& to) const {
    if (!isAnswerType(iq)) return false;
    const std::string* from = iq.findAttrib("from");
    if (!to.empty()) return from && JID::compare(*from, to) == 0;
    // The server answers for the account: without a sender, in the account's
    // name, or in its own. An empty "from" is none of them.
    if (!from) return true;
    const std::string& sender = *from;
    const std::string& account = accountJID();
    return !sender.empty() &&
           (JID::compare(sender, account) == 0 || JID::compare(sender, JID::getUserHost(account)) == 0 ||
            JID::compare(sender, JID::getHost(account)) == 0);
}

bool RequestTracker::waitsFor(const PendingHandler& pending, const orlix::Element& iq) const {
    return pending.senderChecked ? isAnswer(iq, pending.to) : isAnswerType(iq);
}

void RequestTracker::callIQHandlers(const orlix::Element& iq) {
    typedef std::multimap<std::string, PendingHandler>::iterator Entry;
    const std::string* id = iq.findAttrib("id");
    auto range = iqHandlers.equal_range(id ? *id : std::string());
    std::vector<Entry> due;
    for (Entry entry = range.first; entry != range.second; ++entry) {
        // A walk further out on the stack (a handler that pushed more
        // bytes) already serves this one.
        if (entry->second.claimed || !waitsFor(entry->second, iq)) continue;
        entry->second.claimed = true;
        due.push_back(entry);
    }

    auto next = due.begin();
    try {
        for (; next != due.end(); ++next) {
            Handler& handler = (*next)->second.handler;
            // An empty slot is one whose object is gone: it is only released.
            if (!handler.empty()) handler(iq);
            iqHandlers.erase(*next);
        }
    } catch (...) {
        // The failed handler and those after it stay registered.
        for (; next != due.end(); ++next) (*next)->second.claimed = false;
        throw;
    }
}

}  // namespace corvane
