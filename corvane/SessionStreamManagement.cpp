#include <corvane/Session.h>

#include <cstring>

#include <corvane/JID.h>
#include <corvane/detail/StreamManager.h>
#include <corvane/detail/XmppLogin.h>

// Stream management (XEP-0198) in the session: enabled after binding,
// resumed instead of binding after a lost connection, and every stanza that
// may not have arrived handed back to the application rather than dropped.
// The protocol itself is detail::StreamManager's; this is where its
// reactions meet the stream.

namespace corvane {

using detail::StreamEvent;
using detail::StreamFault;
using detail::StreamManager;
using detail::StreamReaction;
using detail::XmppLogin;

namespace {

// The typed end of a stream that stream management ended.
Ending endingOf(const StreamReaction& reaction) {
    if (reaction.fault == StreamFault::QueueFull) return Ending{Ending::Kind::LimitCrossed, "", reaction.reason, 0};
    const char* condition =
        reaction.fault == StreamFault::CountTooHigh ? "handled-count-too-high" : "undefined-condition";
    return Ending{Ending::Kind::MalformedStream, condition, reaction.reason, 0};
}

}  // namespace

void detail::StreamManagerDeleter::operator()(StreamManager* manager) const { delete manager; }

void Session::setStreamManagement(const StreamManagement::Settings& settings) { streamManager->configure(settings); }

const StreamManagement::Settings& Session::getStreamManagement() const { return streamManager->settings(); }

const StreamManagement::State& Session::getStreamManagementState() const { return streamManager->state(); }

bool Session::setStreamManagementState(const StreamManagement::State& state) {
    if (connState != Disconnected) return false;
    StreamReaction reaction = streamManager->adopt(state);
    handBack(reaction.handedBack);
    return true;
}

void Session::streamManagementTick(StreamManagement::Time now) {
    if (closed) return;
    StreamReaction reaction = streamManager->tick(now);
    act(reaction);
}

bool Session::beginsStanza(const char* text) {
    if (*text != '<') return false;
    for (const char* name : {"message", "presence", "iq"}) {
        const std::size_t length = std::strlen(name);
        if (std::strncmp(text + 1, name, length) != 0) continue;
        const char next = text[1 + length];
        return next == ' ' || next == '>' || next == '/' || next == '\t' || next == '\n' || next == '\r';
    }
    return false;
}

void Session::transmitStanza(const char* text) {
    if (!streamManager->counts()) {
        sigTransmitXML(text);
        return;
    }
    StreamReaction reaction = streamManager->sending(text);
    if (reaction.transmit) sigTransmitXML(text);
    act(reaction);
}

void Session::holdForResumption(const char* text) {
    if (!streamManager->holds()) return;
    StreamReaction reaction = streamManager->sending(text);
    act(reaction);
}

void Session::enableStreamManagement() {
    if (!login().features.streamManagement || !streamManager->settings().enabled) return;
    StreamReaction reaction = streamManager->enable(localJID);
    act(reaction);
}

bool Session::resumeStream() {
    const StreamManagement::State& held = streamManager->state();
    const bool resumable = held.canResume();
    if (!resumable && held.unacknowledged.empty()) return false;
    // A state restored by the application may be another account's.
    const bool sameAccount = held.jid.empty() || JID::compare(JID::getUserHost(held.jid), username + "@" + server) == 0;
    if (resumable && sameAccount && login().features.streamManagement && streamManager->settings().enabled) {
        login().step = XmppLogin::Resuming;
        sigTransmitXML(streamManager->resume().c_str());
        return true;
    }
    StreamReaction reaction = streamManager->forget();
    act(reaction);
    if (resumable) onResumeRefused();
    return false;
}

void Session::onStreamManagement(const orlix::Element& element) {
    // Elements of a protocol the session has not asked for are the
    // application's, as any other.
    if (!streamManager->counts() && streamManager->phase() != StreamManager::Phase::Closing) return;
    StreamReaction reaction = streamManager->receive(element);
    switch (reaction.event) {
        case StreamEvent::Resumed:
            onResumed();
            act(reaction);
            sigStreamManagement(StreamManagement::Outcome::Resumed);
            return;
        case StreamEvent::ResumeRefused:
            act(reaction);
            onResumeRefused();
            // Unless a slot gave the connection up meanwhile.
            if (loginUnderWay()) bindResource();
            return;
        case StreamEvent::Enabled:
            act(reaction);
            sigStreamManagement(StreamManagement::Outcome::Enabled);
            return;
        case StreamEvent::EnableRefused:
            act(reaction);
            sigStreamManagement(StreamManagement::Outcome::Refused);
            return;
        default:
            act(reaction);
    }
}

// Online again without binding: the stream, its JID, roster and presences
// are those of before.
void Session::onResumed() {
    XmppLogin& state = login();
    state.step = XmppLogin::Idle;
    state.bound = true;
    connState = Connected;
    const std::string& jid = streamManager->state().jid;
    if (!jid.empty()) localJID = jid;
    delete streamRoot;
    streamRoot = nullptr;
}

// The login goes on as on a new stream: what the old one knew is stale.
void Session::onResumeRefused() {
    rosterStore.reset();
    presenceStore.clear();
    sigStreamManagement(StreamManagement::Outcome::ResumeFailed);
}

void Session::act(StreamReaction& reaction) {
    if (reaction.fault == StreamFault::None) {
        // Acknowledgements, requests and resent stanzas: the stanzas are
        // counted already.
        if (!closed)
            for (const std::string& text : reaction.send) sigTransmitXML(text.c_str());
        handBack(reaction.handedBack);
        return;
    }
    const Ending end = endingOf(reaction);
    if (!closed)
        for (const std::string& text : reaction.send) sigTransmitXML(text.c_str());
    handBack(reaction.handedBack);
    if (saslLoginUnderWay()) {
        abandonLogin(-1, "stream management: " + reaction.reason, end);
        return;
    }
    const bool ends = recordEnd(end);
    disconnect();
    if (ends) reportEnd();
}

void Session::streamManagementEnded(bool lost) {
    if (streamManager->phase() == StreamManager::Phase::Off && !streamManager->state().canResume() &&
        streamManager->state().unacknowledged.empty())
        return;
    StreamReaction reaction = streamManager->ended(lost);
    handBack(reaction.handedBack);
}

void Session::handBack(const std::vector<std::string>& stanzas) {
    if (!stanzas.empty()) sigUnacknowledged(stanzas);
}

void Session::connectionLost(const std::string& reason) {
    if (connState == Disconnected) {
        // Closed by the application, and the server's answer will not come.
        if (streamManager->phase() == StreamManager::Phase::Closing) streamManagementEnded(false);
        return;
    }
    const bool loginFailed = saslLoginUnderWay();
    recordEnd(Ending{Ending::Kind::ConnectionLost, "", reason, 0});
    login().unreadable = true;
    connState = Disconnected;
    streamOpen = false;
    closed = true;
    endRequests();
    streamManagementEnded(true);
    if (loginFailed)
        sigAuthError(-1, ("the connection was lost during the login" + (reason.empty() ? "" : ": " + reason)).c_str());
    reportEnd();
}

}  // namespace corvane
