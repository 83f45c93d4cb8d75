/*
 * Keeps the client's record of which stanzas the server has confirmed, so that a broken stream can
 * be resumed or its doubtful stanzas returned. sending() queues each counted stanza in kept,
 * acknowledge() removes those the server's count covers, and handBack() empties the queue into a
 * Reaction when the state is dropped. The phase decides what each call and each server element may
 * do; an element out of turn ends in fail(), which drops the state. Nothing is sent here: callers
 * must carry out the returned Reaction. queuedBytes and sinceRequest have to change together with
 * the queue.
 */
#include <corvane/detail/StreamManager.h>

#include <charconv>
#include <utility>

#include <corvane/ErrorCondition.h>
#include <corvane/detail/XmppLogin.h>
#include <orlix/XMLAccumulator.h>
#include <vastel/CaseInsensitiveCmp.h>

namespace corvane::detail {

namespace {

const std::string requestText = "<r xmlns='urn:xmpp:sm:3'/>";

// Reads a count of the protocol: decimal digits only, at most 2^32-1.
bool readCount(const std::string& text, std::uint32_t& count) {
    // The whole text has to be a number: "12 " stops before the end and "4294967296" is out of
    // range, so both are refused. count may have been written even when the result is false.
    const char* first = text.data();
    const char* last = first + text.size();
    if (first == last || *first < '0' || *first > '9') return false;
    auto [at, error] = std::from_chars(first, last, count);
    return error == std::errc() && at == last;
}

// A stream error with undefined-condition, as XEP-0198 uses for its errors,
// with detail (a child element) and a text saying why.
std::string streamError(const std::string& detail, const std::string& reason) {
    // detail goes in as markup and must already be well formed; reason is escaped because it can
    // quote text from the server.
    const std::string ns = ErrorCondition::streamNamespace;
    return "<stream:error><undefined-condition xmlns='" + ns + "'/>" + detail + "<text xmlns='" + ns + "'>" +
           orlix::escape(reason) + "</text></stream:error>";
}

// The host of a location: "host", "host:port", "[v6]" or "[v6]:port".
std::string hostOf(const std::string& location) {
    // The brackets stay part of the host, so an allowed entry for such an address needs them too.
    // Without a closing bracket the whole text is the host.
    if (!location.empty() && location.front() == '[') {
        const std::size_t close = location.find(']');
        return close == std::string::npos ? location : location.substr(0, close + 1);
    }
    const std::size_t colon = location.find(':');
    // Two colons or more: an IPv6 address without brackets, and no port.
    if (colon == std::string::npos || location.find(':', colon + 1) != std::string::npos) return location;
    return location.substr(0, colon);
}

bool sameText(const std::string& a, const std::string& b) {
    return !vastel::CaseInsensitiveCmp::less(a, b) && !vastel::CaseInsensitiveCmp::less(b, a);
}

}  // namespace

StreamManager::StreamManager(Settings settings) : chosen(std::move(settings)) {}

void StreamManager::configure(const Settings& settings) { chosen = settings; }

bool StreamManager::concerns(const orlix::Element& element) {
    const std::string* ns = element.findAttrib("xmlns");
    return ns && *ns == StreamManagement::xmlns;
}

bool StreamManager::isStanza(const std::string& name) {
    return name == "message" || name == "presence" || name == "iq";
}

StreamManager::Reaction StreamManager::adopt(State state) {
    Reaction reaction;
    // Must come before kept is replaced: it empties the old queue and sets queuedBytes to 0, from
    // which the loop below adds up the new one.
    reaction.handedBack = handBack();
    kept = std::move(state);
    if (!allowed(kept.location)) kept.location.clear();
    for (const std::string& stanza : kept.unacknowledged) queuedBytes += stanza.size();
    current = Phase::Off;
    return reaction;
}

StreamManager::Reaction StreamManager::enable(const std::string& jid) {
    Reaction reaction;
    // Clears the whole old state, so the jid is stored after it and the queue starts empty for the
    // new stream.
    reaction.handedBack = handBack();
    kept.jid = jid;
    current = Phase::Enabling;
    reaction.send.push_back(chosen.resumption ? "<enable resume='true' xmlns='urn:xmpp:sm:3'/>"
                                              : "<enable xmlns='urn:xmpp:sm:3'/>");
    return reaction;
}

std::string StreamManager::resume() {
    current = Phase::Resuming;
    sinceRequest = 0;
    // h tells the server how many of its stanzas were handled here, so it knows what to send
    // again. The queue is left untouched until the answer arrives.
    return "<resume h='" + std::to_string(kept.handled) + "' previd='" + orlix::escape(kept.id) +
           "' xmlns='urn:xmpp:sm:3'/>";
}

StreamManager::Reaction StreamManager::receive(const orlix::Element& element) {
    // Goes by the name alone; concerns() is the test for the namespace.
    const std::string& name = element.getName();
    if (name == "r") return answerRequest();
    if (name == "a") return onAck(element);
    if (name == "enabled") return onEnabled(element);
    if (name == "resumed") return onResumed(element);
    if (name == "failed") return onFailed(element);
    // Anything else of the namespace is from a later version: left alone.
    return Reaction();
}

StreamManager::Reaction StreamManager::answerRequest() {
    // Once our closing tag is going out nothing may follow it, so the request is passed over
    // without a fault.
    if (current == Phase::Closing) return Reaction();
    if (current != Phase::Active)
        return fail(Fault::NotEnabled, "the server asked for an acknowledgement before stream management was on", "");
    Reaction reaction;
    reaction.send.push_back("<a h='" + std::to_string(kept.handled) + "' xmlns='urn:xmpp:sm:3'/>");
    return reaction;
}

StreamManager::Reaction StreamManager::onAck(const orlix::Element& ack) {
    if (current != Phase::Active && current != Phase::Closing)
        return fail(Fault::NotEnabled, "the server acknowledged stanzas before stream management was on", "");
    return acknowledge(ack.findAttrib("h"));
}

StreamManager::Reaction StreamManager::onEnabled(const orlix::Element& enabled) {
    if (current != Phase::Enabling)
        return fail(Fault::OutOfTurn, "the server enabled stream management that was not asked for", "");
    Reaction reaction;
    reaction.event = Event::Enabled;
    const std::string* resume = enabled.findAttrib("resume");
    kept.id = enabled.getAttrib("id");
    // Resumption needs our own setting, the server's consent and an id to name the stream by;
    // without any one of them the stream is only acknowledged.
    kept.resumable = chosen.resumption && resume && (*resume == "true" || *resume == "1") && !kept.id.empty();
    kept.maxSeconds = 0;
    // The reset is needed because readCount() can leave a partial value: for "30s" it has stored
    // 30 by the time it returns false.
    if (const std::string* max = enabled.findAttrib("max"); max && !readCount(*max, kept.maxSeconds))
        kept.maxSeconds = 0;
    kept.location = enabled.getAttrib("location");
    if (!allowed(kept.location)) {
        reaction.locationRefused = true;
        kept.location.clear();
    }
    // The count of handled stanzas starts at <enabled/>; handled() adds nothing while the phase is
    // Enabling.
    kept.handled = 0;
    current = Phase::Active;
    return reaction;
}

StreamManager::Reaction StreamManager::onResumed(const orlix::Element& resumed) {
    if (current != Phase::Resuming)
        return fail(Fault::OutOfTurn, "the server resumed a stream that was not asked for", "");
    const std::string previd = resumed.getAttrib("previd");
    if (previd != kept.id)
        return fail(Fault::WrongStream, "the server resumed stream '" + previd + "' instead of '" + kept.id + "'", "");
    // Comes before the resend, so that stanzas the server did receive leave the queue and are not
    // sent twice. A fault has already dropped the state and is returned as it is.
    Reaction reaction = acknowledge(resumed.findAttrib("h"));
    if (reaction.fault != Fault::None) return reaction;
    reaction.event = Event::Resumed;
    current = Phase::Active;
    // Copied, not moved: the stanzas stay queued until the server acknowledges them.
    reaction.send.assign(kept.unacknowledged.begin(), kept.unacknowledged.end());
    // What is resent is what most likely went missing: ask at once.
    if (!reaction.send.empty()) reaction.send.push_back(requestText);
    return reaction;
}

StreamManager::Reaction StreamManager::onFailed(const orlix::Element& failed) {
    if (current != Phase::Enabling && current != Phase::Resuming)
        return fail(Fault::OutOfTurn, "the server refused stream management that was not asked for", "");
    Reaction reaction;
    reaction.reason = "stream management refused";
    if (const std::string condition = conditionOf(failed); !condition.empty()) reaction.reason += ": " + condition;
    if (current == Phase::Enabling) {
        // Those stanzas went out on a working stream, as they would have
        // without stream management; there is nothing to resend them for.
        reaction.event = Event::EnableRefused;
        handBack();
        current = Phase::Off;
        return reaction;
    }
    // Since XEP-0198 1.6 the server may say how many it got.
    if (const std::string* h = failed.findAttrib("h")) {
        // Counted before handBack(), so the application does not get back stanzas that the server
        // confirms.
        Reaction counted = acknowledge(h);
        if (counted.fault != Fault::None) return counted;
    }
    reaction.event = Event::ResumeRefused;
    reaction.handedBack = handBack();
    current = Phase::Off;
    return reaction;
}

StreamManager::Reaction StreamManager::acknowledge(const std::string* h) {
    std::uint32_t count = 0;
    if (!h || !readCount(*h, count))
        return fail(Fault::MalformedCount,
                    "the server's count '" + (h ? *h : std::string()) + "' is not a number from 0 to 4294967295", "");
    // Unsigned subtraction carries over the wrap: with 4294967295 acknowledged before, a count of
    // 1 is 2 ahead. A repeated count is 0 ahead and drops nothing.
    const std::uint32_t ahead = count - kept.acknowledged;
    const std::size_t waiting = kept.unacknowledged.size();
    if (ahead <= waiting) {
        dropFront(ahead);
        kept.acknowledged = count;
        // What the server has acknowledged needs no request.
        if (sinceRequest > kept.unacknowledged.size()) sinceRequest = kept.unacknowledged.size();
        return Reaction();
    }
    // Serial-number arithmetic (RFC 1982): a count in the half of the
    // circle after the sent count is too high, one in the half before the
    // acknowledged count went back.
    const std::uint32_t sent = kept.sent();
    // With 10 acknowledged and 13 sent, a count of 15 is 2 past the sent count and so too high. A
    // count of 8 gives 8 - 13 = 4294967291, in the other half, and so went back.
    if (static_cast<std::uint32_t>(count - sent) < 0x80000000u) {
        const std::string reason =
            "the server acknowledged " + std::to_string(count) + " stanzas, but " + std::to_string(sent) + " were sent";
        return fail(Fault::CountTooHigh, reason,
                    streamError("<handled-count-too-high h='" + std::to_string(count) + "' send-count='" +
                                    std::to_string(sent) + "' xmlns='urn:xmpp:sm:3'/>",
                                reason));
    }
    return fail(
        Fault::CountWentBack,
        "the server's count went back from " + std::to_string(kept.acknowledged) + " to " + std::to_string(count), "");
}

StreamManager::Reaction StreamManager::fail(Fault fault, std::string reason, std::string error) {
    Reaction reaction;
    reaction.event = Event::Faulted;
    reaction.fault = fault;
    // For QueueFull send stays empty. The error is built before reason is moved from, as
    // streamError() still reads it.
    if (fault != Fault::QueueFull) reaction.send.push_back(error.empty() ? streamError("", reason) : std::move(error));
    reaction.reason = std::move(reason);
    reaction.handedBack = handBack();
    current = Phase::Off;
    return reaction;
}

void StreamManager::handled() {
    // Stanzas still arriving while we close are counted too; in the other phases the call changes
    // nothing.
    if (current == Phase::Active || current == Phase::Closing) ++kept.handled;
}

StreamManager::Reaction StreamManager::sending(std::string text) {
    // With no stream management on and no stream held, or while closing, the stanza goes out
    // unqueued: the default Reaction has transmit true.
    if ((current == Phase::Off && !holds()) || current == Phase::Closing) return Reaction();
    // The text's own size is tested first so that the subtraction cannot wrap. With a limit of
    // 1000 bytes and 900 queued, 100 more fit and 101 do not.
    const bool fits = kept.unacknowledged.size() < stanzaLimit() && text.size() <= chosen.maxUnackedBytes &&
                      queuedBytes <= chosen.maxUnackedBytes - text.size();
    if (holds() && !fits) {
        // Nothing is wrong with the kept stream: only this stanza cannot wait.
        Reaction reaction;
        reaction.handedBack.push_back(std::move(text));
        reaction.transmit = false;
        return reaction;
    }
    if (!fits) {
        Reaction reaction = fail(Fault::QueueFull,
                                 "the server left " + std::to_string(kept.unacknowledged.size()) + " stanzas (" +
                                     std::to_string(queuedBytes) + " bytes) unacknowledged",
                                 "");
        // fail() has already handed back the queue, so adding the new stanza last keeps the order
        // oldest first.
        reaction.handedBack.push_back(std::move(text));
        reaction.transmit = false;
        return reaction;
    }
    queuedBytes += text.size();
    // A text built by appending carries spare room; the queue may hold thousands.
    text.shrink_to_fit();
    kept.unacknowledged.push_back(std::move(text));
    Reaction reaction;
    // Queued only. It goes out with the rest from onResumed(), which sends its own request, so
    // sinceRequest is not raised here.
    if (current == Phase::Resuming || current == Phase::Off) {
        reaction.transmit = false;
        return reaction;
    }
    sentSinceTick = true;
    // The increment must run even when ackAfterStanzas is 0, which turns off requests by number,
    // because tick() relies on sinceRequest. With a setting of 5, the fifth stanza is followed by
    // a request and the count starts over.
    if (++sinceRequest >= chosen.ackAfterStanzas && chosen.ackAfterStanzas) {
        sinceRequest = 0;
        reaction.send.push_back(requestText);
    }
    return reaction;
}

StreamManager::Reaction StreamManager::tick(Time now) {
    Reaction reaction;
    if (current != Phase::Active && current != Phase::Enabling) return reaction;
    // sending() has no clock, so the first tick after a stanza records the time and the idle wait
    // runs from there. After a request sinceRequest is 0, so no second one follows until another
    // stanza goes out.
    if (sentSinceTick) {
        sentSinceTick = false;
        lastSentAt = now;
    } else if (sinceRequest && chosen.ackAfterIdle > 0 && now - lastSentAt >= chosen.ackAfterIdle) {
        // sinceRequest counts only stanzas still waiting (see acknowledge).
        sinceRequest = 0;
        reaction.send.push_back(requestText);
    }
    return reaction;
}

std::string StreamManager::closing() {
    // Worked out before the phase changes, since only an Active stream asks. Off stays Off, so a
    // kept state is still held.
    const bool waiting = (current == Phase::Active) && !kept.unacknowledged.empty();
    if (current != Phase::Off) current = Phase::Closing;
    return waiting ? requestText : std::string();
}

StreamManager::Reaction StreamManager::ended(bool lost) {
    Reaction reaction;
    // A connection lost while Off or Resuming also keeps the state, so resumption can be tried
    // again on the next one. While Enabling there is no id from the server yet, and a stream being
    // closed is not to be resumed.
    const bool keep = lost && kept.canResume() && current != Phase::Enabling && current != Phase::Closing;
    if (!keep) reaction.handedBack = handBack();
    current = Phase::Off;
    return reaction;
}

StreamManager::Reaction StreamManager::forget() { return ended(false); }

std::vector<std::string> StreamManager::handBack() {
    std::vector<std::string> stanzas(std::make_move_iterator(kept.unacknowledged.begin()),
                                     std::make_move_iterator(kept.unacknowledged.end()));
    // Moving the texts out leaves emptied strings in the queue, so the state is replaced as a
    // whole and the counters that describe it are cleared with it. The phase is left to the
    // caller.
    kept = State();
    queuedBytes = 0;
    sinceRequest = 0;
    sentSinceTick = false;
    return stanzas;
}

void StreamManager::dropFront(std::size_t count) {
    // count must not exceed the queue's length; acknowledge() ensures this by testing ahead
    // against waiting.
    for (; count; --count) {
        queuedBytes -= kept.unacknowledged.front().size();
        kept.unacknowledged.pop_front();
    }
}

bool StreamManager::allowed(const std::string& location) const {
    if (location.empty()) return true;
    const std::string host = hostOf(location);
    // An entry without a port admits the host on any port, while "host:5222" admits only that
    // port. An empty list refuses every location the server names.
    for (const std::string& entry : chosen.allowedLocations)
        if (sameText(entry, location) || sameText(entry, host)) return true;
    return false;
}

std::size_t StreamManager::stanzaLimit() const {
    // The counters wrap at 2^32, so no more can be told apart.
    return chosen.maxUnackedStanzas < UINT32_MAX ? chosen.maxUnackedStanzas : UINT32_MAX;
}

}  // namespace corvane::detail
