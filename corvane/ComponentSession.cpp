#include <corvane/ComponentSession.h>

#include <cstring>
#include <memory>

#include <corvane/ErrorCondition.h>
#include <corvane/Packet.h>
#include <orlix/XMLAccumulator.h>
#include <orlix/xpath/Query.h>
#include <vastel/detail/sha1.h>

namespace corvane {

namespace {

const char* const streamEnd = "</stream:stream>";

}  // namespace

ComponentSession::ComponentSession() : orlix::ElementStream(this) {}

ComponentSession::~ComponentSession() {
    if (state != Disconnected) {
        try {
            disconnect();
        } catch (...) {
            // A slot of sigTransmitXML failed; a destructor cannot report it.
        }
    }
}

void ComponentSession::connect(const std::string& hostName, const std::string& name, const std::string& sharedSecret) {
    host = hostName;
    componentID = name;
    secret = sharedSecret;
    reset();
    // The state is set first so that a slot that reacts to the header sees
    // the stream as requested, and a disconnect() from it sticks.
    state = Connecting;
    closed = false;
    streamEndedByError = false;
    sigTransmitXML("<stream:stream to='");
    // The address lands inside an attribute of the stream header.
    sigTransmitXML(orlix::escape(componentID).c_str());
    sigTransmitXML("' xmlns='jabber:component:accept' xmlns:stream='http://etherx.jabber.org/streams'>");
}

void ComponentSession::disconnect() {
    // The stream is closed once; a second closing tag would be sent on
    // whatever connection the application opens next. A stream error closes
    // the session while its stream is still open, before that tag.
    if (closed && state == Disconnected) return;
    // Disconnected before the text goes out, so that a slot may reconnect.
    state = Disconnected;
    closed = true;
    sigTransmitXML(streamEnd);
}

void ComponentSession::endStream() {
    if (state != Disconnected) disconnect();
}

void ComponentSession::transmit(const char* text) {
    if (!closed) sigTransmitXML(text);
}

void ComponentSession::push(const char* data, int len) {
    try {
        orlix::ElementStream::push(data, len);
    } catch (const orlix::ElementStream::exception::ParserError&) {
        // The parser reports a broken stream once and reads nothing more
        // until the next connect().
        endStream();
    }
}

ComponentSession& ComponentSession::operator>>(const char* text) {
    push(text, static_cast<int>(std::strlen(text)));
    return *this;
}

ComponentSession& ComponentSession::operator<<(const Packet& packet) {
    transmit(packet.toString().c_str());
    return *this;
}

ComponentSession& ComponentSession::operator<<(const char* text) {
    transmit(text);
    return *this;
}

orlix::XPath::Query* ComponentSession::registerXPath(const std::string& query, const Handler& handler) {
    return queries.add(query, handler);
}

void ComponentSession::unregisterXPath(orlix::XPath::Query* query) { queries.remove(query); }

void ComponentSession::onDocumentStart(orlix::Element* root) {
    streamID = root->getAttrib("id");
    delete root;
    // Without the server's stream id the proof would be SHA-1 of the secret
    // alone, the same on every stream: a value to replay for anyone who saw
    // it once. The stream is given up instead.
    if (streamID.empty()) {
        endStream();
        return;
    }
    const std::string proof = streamID + secret;
    // sha1Hex answers in a shared buffer; keep a copy before any slot runs.
    const std::string digest = vastel::sha1Hex(proof.c_str());
    transmit("<handshake>");
    transmit(digest.c_str());
    transmit("</handshake>");
}

void ComponentSession::onElement(orlix::Element* element) {
    std::unique_ptr<orlix::Element> owned(element);
    bool endsStream = false;
    if (!streamEndedByError && ErrorCondition::isStreamError(*owned)) {
        streamEndedByError = endsStream = true;
        // Whatever the slots do, nothing but the closing tag leaves after the
        // server's error.
        closed = true;
        const ErrorCondition error = ErrorCondition::ofStreamError(*owned);
        sigStreamError(error.getCondition(), error.getText());
    }
    // Only the stream that sent its proof can be accepted; a closed one stays
    // closed.
    if (!closed && state == Connecting && owned->getName() == "handshake") {
        state = Connected;
        owned.reset();
        sigConnected();
        return;
    }
    queries.run(*owned);
    // Unless a slot has started a new stream meanwhile.
    if (endsStream && streamEndedByError) endStream();
}

void ComponentSession::onDocumentEnd() { endStream(); }

}  // namespace corvane
