#include <corvane/Session.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

#include <corvane/ErrorCondition.h>
#include <corvane/JID.h>
#include <corvane/detail/StreamManager.h>
#include <orlix/XMLAccumulator.h>
#include <orlix/xpath/Query.h>
#include <vastel/Diagnostics.h>

namespace corvane {

namespace {

const char* const streamEnd = "</stream:stream>";
const char* const legacyHeaderEnd = "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
const char* const xmppHeaderEnd =
    "' version='1.0' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";

}  // namespace

Session::Session()
    : orlix::ElementStream(this),
      rosterStore(*this),
      discoStore(*this),
      presenceStore(*this),
      streamManager(new detail::StreamManager) {}

Session::~Session() {
    for (PushFrame* open = pushFrames; open; open = open->outer) open->destroyed = true;
    // Nothing is told of the stream's end: the slots may belong to an owner
    // that is being destroyed itself.
    endingOwed = false;
    dropRequests();
    if (connState != Disconnected) {
        vastel::diagnose("Disconnecting in Corvane-Session");
        try {
            disconnect();
        } catch (...) {
            // A slot of sigTransmitXML failed; a destructor cannot report it.
        }
    }
    delete streamRoot;
}

void Session::connect(const std::string& serverName, AuthType method, const std::string& user,
                      const std::string& resourceName, const std::string& secret, bool createAccount, bool autoLogin) {
    if (connState == Connected) return;

    server = serverName;
    username = user;
    resource = resourceName;
    password = secret;
    authType = method;
    localJID = username + "@" + server + "/" + resource;
    loginOnStart = autoLogin;

    if (connState == Disconnected) {
        // A slot reconnecting from a signal of the last stream's end hears
        // of that end first.
        reportEnd();
        // A stream closed without the server's answer, or ended unseen.
        if (streamManager->phase() != detail::StreamManager::Phase::Off)
            streamManagementEnded(streamManager->phase() != detail::StreamManager::Phase::Closing);
        ending = Ending();
        endingOwed = true;
        reset();
        // The state is set first so that a slot that reacts to the header
        // already sees the stream as requested.
        connState = createAccount ? Registering : Connecting;
        closed = false;
        streamEndedByError = false;
        forgetLogin();
        sendStreamHeader();
        return;
    }

    if (createAccount) connState = Registering;
    // Until the server's stream has started there is neither a stream id
    // for the login nor a root to announce; stream start does both.
    if (streamOpen) continueStream();
}

void Session::sendStreamHeader() {
    sigTransmitXML("<stream:stream to='");
    // The server text lands inside an attribute of the stream header.
    sigTransmitXML(orlix::escape(server).c_str());
    sigTransmitXML(authType == Sasl ? xmppHeaderEnd : legacyHeaderEnd);
}

void Session::continueStream() {
    // A closed session neither logs in nor announces a stream: a connect()
    // from a slot of sigStreamError, say, finds the stream about to end.
    if (closed) return;
    if (loginOnStart)
        startLogin();
    else
        sigConnected(*streamRoot);
}

bool Session::disconnect() {
    bool closing = connState != Disconnected && streamOpen;
    const bool ends = recordEnd(Ending{Ending::Kind::ClosedByApplication, "", "", 0});
    // The server's answer to a last request for its count still comes
    // before its closing tag.
    const std::string lastRequest = streamManager->closing();
    connState = Disconnected;
    streamOpen = false;
    closed = true;
    if (closing && !lastRequest.empty()) sigTransmitXML(lastRequest.c_str());
    if (closing) sigTransmitXML(streamEnd);
    endRequests();
    if (ends) reportEnd();
    return closing;
}

bool Session::recordEnd(Ending end) {
    if (!endingOwed || ending.kind != Ending::Kind::None) return false;
    ending = std::move(end);
    return true;
}

void Session::reportEnd() {
    if (!endingOwed || ending.kind == Ending::Kind::None) return;
    endingOwed = false;
    // A slot that reconnects replaces the session's value; the others still
    // see this one.
    const Ending end = ending;
    sigEnded(end);
}

void Session::push(const char* data, long len) {
    if (readsNothing()) return;
    if (!sigReceiveXML.empty()) {
        // The pushed bytes need not end in a NUL; the slots read a C string.
        std::string copy(data, len > 0 ? static_cast<std::size_t>(len) : 0);
        sigReceiveXML(copy.c_str());
    }
    PushFrame thisPush{pushFrames};
    pushFrames = &thisPush;
    try {
        orlix::ElementStream::push(data, len);
    } catch (const orlix::ElementStream::exception::ParserError& error) {
        pushFrames = thisPush.outer;
        const bool loginFailed = saslLoginUnderWay();
        // Disconnected before the signal, so that a slot may reconnect.
        connState = Disconnected;
        streamOpen = false;
        closed = true;
        // The limit codes are negative, expat's positive.
        recordEnd(
            Ending{error.code < 0 ? Ending::Kind::LimitCrossed : Ending::Kind::MalformedStream, "", error.message, 0});
        endRequests();
        // The server may still keep the stream for resumption.
        streamManagementEnded(true);
        sigParserError(error.code, error.message);
        if (loginFailed) reportLoginCutOff();
        reportEnd();
        return;
    } catch (...) {
        if (!thisPush.destroyed) pushFrames = thisPush.outer;
        throw;
    }
    if (thisPush.destroyed) return;
    pushFrames = thisPush.outer;
    startPendingLogin();
}

Session& Session::operator>>(const char* text) {
    push(text, static_cast<long>(std::strlen(text)));
    return *this;
}

Session& Session::operator<<(const Packet& packet) {
    // Nothing of a closed stream may leave, and no signal may say otherwise;
    // a lost stream kept for resumption takes the stanza along.
    if (closed) {
        if (detail::StreamManager::isStanza(packet.getBaseElement().getName()))
            holdForResumption(packet.toString().c_str());
        return *this;
    }
    const orlix::Element& root = packet.getBaseElement();
    outgoingQueries.run(root);
    if (root.getName() == "presence") {
        Presence presence(root);
        if (presence.getFrom().empty() && presence.getTo().empty()) sigMyPresence(presence);
    }
    sigTransmitPacket(packet);
    if (openRequest && !openRequest->settled) noteSent(root);
    if (detail::StreamManager::isStanza(root.getName()))
        transmitStanza(packet.toString().c_str());
    else
        sigTransmitXML(packet.toString().c_str());
    return *this;
}

Session& Session::operator<<(const char* text) {
    if (closed) {
        if (beginsStanza(text)) holdForResumption(text);
        return *this;
    }
    if (openRequest && !openRequest->settled) noteSent(text);
    if (beginsStanza(text))
        transmitStanza(text);
    else
        sigTransmitXML(text);
    return *this;
}

void Session::onDocumentStart(orlix::Element* root) {
    sessionID = root->getAttrib("id");
    delete streamRoot;
    streamRoot = root;
    // The application gave the connection up before the server's stream
    // arrived: the session neither logs in on it nor announces it.
    if (connState == Disconnected) return;
    streamOpen = true;
    onStreamStarted();
}

void Session::onElement(orlix::Element* received) {
    std::unique_ptr<orlix::Element> element(received);
    if (outsideNegotiation(*element)) return;
    negotiate(*element);
    // A view compares lengths before bytes.
    const std::string_view name = element->getName();
    // Counted as it is taken, so that a count asked for while a slot pushes
    // more already holds it.
    if (streamManager->counts() && detail::StreamManager::isStanza(element->getName())) streamManager->handled();
    if (detail::StreamManager::concerns(*element)) onStreamManagement(*element);
    // A message or a presence takes the tree over instead of copying it, and
    // the path queries read it where it went.
    if (name == "message") {
        onMessage(std::move(*element));
        return;
    }
    if (name == "presence") {
        const std::shared_ptr<const Presence> presence = onPresence(std::move(*element));
        incomingQueries.run(presence->getBaseElement());
        return;
    }
    if (name == "iq") {
        onIQ(*element);
        return;
    }
    bool endsStream = false;
    if (!streamEndedByError && ErrorCondition::isStreamError(*element)) {
        streamEndedByError = endsStream = true;
        // Whatever the slots do, no login step and nothing else but the
        // closing tag leaves after the server's error.
        closed = true;
        const ErrorCondition error = ErrorCondition::ofStreamError(*element);
        recordEnd(Ending{Ending::Kind::StreamError, error.getCondition(), error.getText(), 0});
        sigStreamError(error.getCondition(), error.getText());
    }
    sigOtherStanza(*element);
    incomingQueries.run(*element);
    // Unless a slot has started a new stream meanwhile.
    if (endsStream && streamEndedByError) endStream();
}

// The path queries see the stanza as it was received: without the delay
// stamp the message may have added, which is only appended if a slot looked
// at its tree.
void Session::onMessage(orlix::Element&& element) {
    const int received = element.size();
    Message message(std::move(element), Message::StampWhenShown());
    sigMessage(message);
    orlix::Element& tree = message.dropDueStamp();
    while (tree.size() > received) tree.erase(std::prev(tree.end()));
    incomingQueries.run(tree);
}

std::shared_ptr<const Presence> Session::onPresence(orlix::Element&& element) {
    const auto presence = std::make_shared<const Presence>(std::move(element));
    const std::string* from = presence->getBaseElement().findAttrib("from");
    if (!from || from->empty()) {
        sigMyPresence(*presence);
        return presence;
    }
    switch (presence->getType()) {
        case Presence::Subscribe:
        case Presence::Unsubscribe:
            sigPresenceRequest(*presence);
            return presence;
        case Presence::Unsubscribed:
            sigUnsubscribed(*presence);
            return presence;
        default:
            break;
    }
    // One bare address serves the store and the roster. The store tells in
    // the look-up that stores the presence what it held before and whether
    // the contact is available now; the roster ignores senders it does not
    // hold.
    const std::string bare = JID::getUserHost(*from);
    const PresenceDB::Stored stored = presenceStore.store(presence, *from, bare);
    rosterStore.onPresenceStored(*from, bare, stored.available, stored.previous);
    sigPresence(*presence, stored.previous);
    return presence;
}

void Session::onDocumentEnd() {
    // A slot that threw during a stream error left the stream to this.
    if (streamEndedByError && connState == Disconnected) return;
    endStream();
}

void Session::endStream() {
    const bool loginFailed = saslLoginUnderWay();
    recordEnd(Ending{Ending::Kind::ClosedByServer, "", "", 0});
    rosterStore.reset();
    presenceStore.clear();
    // After the application's disconnect() the stream is closed already.
    bool closing = streamOpen;
    connState = Disconnected;
    streamOpen = false;
    closed = true;
    if (closing) sigTransmitXML(streamEnd);
    endRequests();
    streamManagementEnded(false);
    if (loginFailed) reportLoginCutOff();
    if (fireDisconnected()) reportEnd();
}

bool Session::fireDisconnected() {
    PushFrame signalling{pushFrames};
    pushFrames = &signalling;
    try {
        sigDisconnected();
    } catch (...) {
        if (!signalling.destroyed) pushFrames = signalling.outer;
        throw;
    }
    if (signalling.destroyed) return false;
    pushFrames = signalling.outer;
    return true;
}

}  // namespace corvane
