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
    sendRequest(request, answer, UnansweredHandler(), noDeadline, route);
}

std::string RequestTracker::sendRequest(orlix::Element& request, const Handler& answer,
                                        const UnansweredHandler& unanswered, Time deadline, Route route) {
    // A closed session takes no id either, so a reconnected one numbers its
    // requests as if the refused ones had never been asked for.
    if (isClosed()) {
        if (!unanswered.empty()) unanswered(Unanswered::StreamEnded);
        return std::string();
    }
    std::string id = getNextID();
    request.putAttrib("id", id);
    if (!answer.empty() || !unanswered.empty()) registerIQ(id, request.getAttrib("to"), answer, unanswered, deadline);
    if (route == AsPacket)
        transmitPacket(Packet(request));
    else
        transmitText(request.toString());
    return id;
}

void RequestTracker::queryNamespace(const std::string& ns, const Handler& handler, const std::string& to) {
    orlix::Element iq = newRequest("get", to, ns);
    sendRequest(iq, handler);
}

void RequestTracker::send(const Packet& packet) { transmitPacket(packet); }

void RequestTracker::registerIQ(const std::string& id, const std::string& to, const Handler& handler) {
    add(id, PendingHandler{handler, to, true, false, UnansweredHandler(), deadlines.end()}, noDeadline);
}

void RequestTracker::registerIQ(const std::string& id, const std::string& to, const Handler& handler,
                                const UnansweredHandler& unanswered, Time deadline) {
    add(id, PendingHandler{handler, to, true, false, unanswered, deadlines.end()}, deadline);
}

void RequestTracker::registerIQ(const std::string& id, const Handler& handler) {
    add(id, PendingHandler{handler, std::string(), false, false, UnansweredHandler(), deadlines.end()}, noDeadline);
}

void RequestTracker::add(const std::string& id, PendingHandler pending, Time deadline) {
    const Handlers::iterator entry = iqHandlers.emplace(id, std::move(pending));
    if (deadline == noDeadline) return;
    try {
        entry->second.deadline = deadlines.emplace(deadline, entry);
    } catch (...) {
        // A deadline that cannot be kept would never be met.
        iqHandlers.erase(entry);
        throw;
    }
}

void RequestTracker::drop(Handlers::iterator entry) {
    if (entry->second.deadline != deadlines.end()) deadlines.erase(entry->second.deadline);
    iqHandlers.erase(entry);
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
            drop(*next);
        }
    } catch (...) {
        // The failed handler and those after it stay registered.
        for (; next != due.end(); ++next) (*next)->second.claimed = false;
        throw;
    }
}

std::size_t RequestTracker::cancelRequest(const std::string& id) {
    std::vector<Handlers::iterator> due;
    const auto range = iqHandlers.equal_range(id);
    for (Handlers::iterator entry = range.first; entry != range.second; ++entry) due.push_back(entry);
    return giveUp(std::move(due), Unanswered::Cancelled);
}

std::size_t RequestTracker::expireRequests(Time now) {
    std::vector<Handlers::iterator> due;
    for (auto deadline = deadlines.begin(); deadline != deadlines.end() && deadline->first <= now; ++deadline)
        due.push_back(deadline->second);
    return giveUp(std::move(due), Unanswered::TimedOut);
}

void RequestTracker::endRequests() {
    std::vector<Handlers::iterator> due;
    due.reserve(iqHandlers.size());
    for (Handlers::iterator entry = iqHandlers.begin(); entry != iqHandlers.end(); ++entry) due.push_back(entry);
    giveUp(std::move(due), Unanswered::StreamEnded);
}

void RequestTracker::dropRequests() {
    iqHandlers.clear();
    deadlines.clear();
}

std::size_t RequestTracker::giveUp(std::vector<Handlers::iterator> due, Unanswered why) {
    // Handlers a walk further out is calling keep their answer; the others
    // are claimed, so that a nested walk (a handler that cancels, expires or
    // ends the stream) leaves them to this one.
    std::size_t kept = 0;
    for (Handlers::iterator entry : due)
        if (!entry->second.claimed) {
            entry->second.claimed = true;
            due[kept++] = entry;
        }
    due.resize(kept);

    auto next = due.begin();
    try {
        for (; next != due.end(); ++next) {
            // Dropped first: a handler told it waits no longer is gone by then.
            UnansweredHandler unanswered = std::move((*next)->second.unanswered);
            drop(*next);
            if (!unanswered.empty()) unanswered(why);
        }
    } catch (...) {
        // Those not told yet go on waiting.
        for (++next; next != due.end(); ++next) (*next)->second.claimed = false;
        throw;
    }
    return due.size();
}

}  // namespace corvane
