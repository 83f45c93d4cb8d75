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

void ComponentSession::connect(const std::string& host, const std::string& componentID,
                               const std::string& secret) {
    this->host = host;
    this->componentID = componentID;
    this->secret = secret;
    reset();
    streamEndedByError = false;
    // The state is set first so that a slot that reacts to the header sees
    // the stream as requested, and a disconnect() from it sticks.
    state = Connecting;
    sigTransmitXML("<stream:stream to='");
    // The address lands inside an attribute of the stream header.
    sigTransmitXML(orlix::escape(componentID).c_str());
    sigTransmitXML("' xmlns='jabber:component:accept' xmlns:stream='http://etherx.jabber.org/streams'>");
}

void ComponentSession::disconnect() {
    // Disconnected before the text goes out, so that a slot may reconnect.
    state = Disconnected;
    sigTransmitXML(streamEnd);
}

void ComponentSession::push(const char* data, int len) {
    try {
        orlix::ElementStream::push(data, len);
    } catch (const orlix::ElementStream::exception::ParserError&) {
        // The parser keeps failing until the next connect(); only the first
        // failure may close a stream that is still open.
        if (state != Disconnected) {
            disconnect();
        }
    }
}

ComponentSession& ComponentSession::operator>>(const char* text) {
    push(text, static_cast<int>(std::strlen(text)));
    return *this;
}

ComponentSession& ComponentSession::operator<<(const Packet& packet) {
    sigTransmitXML(packet.toString().c_str());
    return *this;
}

ComponentSession& ComponentSession::operator<<(const char* text) {
    sigTransmitXML(text);
    return *this;
}

orlix::XPath::Query* ComponentSession::registerXPath(const std::string& query, const Handler& handler) {
    return queries.add(query, handler);
}

void ComponentSession::unregisterXPath(orlix::XPath::Query* query) { queries.remove(query); }

void ComponentSession::onDocumentStart(orlix::Element* root) {
    streamID = root->getAttrib("id");
    delete root;
    const std::string proof = streamID + secret;
    // sha1Hex answers in a shared buffer; keep a copy before any slot runs.
    const std::string digest = vastel::sha1Hex(proof.c_str());
    sigTransmitXML("<handshake>");
    sigTransmitXML(digest.c_str());
    sigTransmitXML("</handshake>");
}

void ComponentSession::onElement(orlix::Element* element) {
    std::unique_ptr<orlix::Element> owned(element);
    bool endsStream = false;
    if (!streamEndedByError && ErrorCondition::isStreamError(*owned)) {
        streamEndedByError = endsStream = true;
        const ErrorCondition error = ErrorCondition::ofStreamError(*owned);
        sigStreamError(error.getCondition(), error.getText());
    }
    if (state != Connected && !streamEndedByError && owned->getName() == "handshake") {
        state = Connected;
        owned.reset();
        sigConnected();
        return;
    }
    queries.run(*owned);
    // Unless a slot has started a new stream meanwhile.
    if (endsStream && streamEndedByError) onDocumentEnd();
}

void ComponentSession::onDocumentEnd() {
    if (state != Disconnected) {
        disconnect();
    }
}

}  // namespace corvane
