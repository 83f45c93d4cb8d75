#include <corvane/ComponentSession.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include <corvane/Packet.h>
#include <orlix/XMLAccumulator.h>
#include <orlix/xpath/Query.h>
#include <vastel/sha1.h>

namespace corvane {

namespace {

const char* const streamEnd = "</stream:stream>";

}  // namespace

// Marks one element dispatch; when the outermost one ends, however it ends,
// the queries unregistered meanwhile are deleted.
class ComponentSession::Dispatch {
public:
    explicit Dispatch(ComponentSession& session) : session(session) { ++session.dispatching; }
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;
    ~Dispatch() {
        if (--session.dispatching == 0) {
            for (orlix::XPath::Query* query : session.retired) {
                delete query;
            }
            session.retired.clear();
        }
    }

private:
    ComponentSession& session;
};

ComponentSession::ComponentSession() : orlix::ElementStream(this) {}

ComponentSession::~ComponentSession() {
    if (state != Disconnected) {
        std::cerr << "Disconnecting in Corvane-Session" << std::endl;
        try {
            disconnect();
        } catch (...) {
            // A slot of sigTransmitXML failed; a destructor cannot report it.
        }
    }
    for (orlix::XPath::Query* query : queries) {
        delete query;
    }
}

void ComponentSession::connect(const std::string& host, const std::string& componentID,
                               const std::string& secret) {
    this->host = host;
    this->componentID = componentID;
    this->secret = secret;
    reset();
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
    auto compiled = std::make_unique<orlix::XPath::Query>(query);
    orlix::XPath::Query* handle = compiled.get();
    callbacks.emplace(handle, handler);
    queries.push_back(compiled.release());
    return handle;
}

void ComponentSession::unregisterXPath(orlix::XPath::Query* query) {
    auto found = callbacks.find(query);
    if (found == callbacks.end()) {
        return;
    }
    callbacks.erase(found);
    queries.remove(query);
    if (dispatching > 0) {
        retired.push_back(query);
    } else {
        delete query;
    }
}

void ComponentSession::onDocumentStart(orlix::Element* root) {
    streamID = root->getAttrib("id");
    delete root;
    const std::string proof = streamID + secret;
    // sha1Hex answers in a shared buffer; keep a copy before any slot runs.
    const std::string digest = sha1Hex(proof.c_str());
    sigTransmitXML("<handshake>");
    sigTransmitXML(digest.c_str());
    sigTransmitXML("</handshake>");
}

void ComponentSession::onElement(orlix::Element* element) {
    std::unique_ptr<orlix::Element> owned(element);
    if (state != Connected && owned->getName() == "handshake") {
        state = Connected;
        owned.reset();
        sigConnected();
        return;
    }
    dispatch(*owned);
}

void ComponentSession::dispatch(const orlix::Element& element) {
    Dispatch running(*this);
    // The queries registered when the element arrived; one registered by a
    // callback waits for the next element.
    const std::vector<orlix::XPath::Query*> walk(queries.begin(), queries.end());
    for (orlix::XPath::Query* query : walk) {
        // Skips queries unregistered earlier in this walk; their addresses
        // stay retired until it ends, so none can belong to a new query.
        auto found = callbacks.find(query);
        if (found == callbacks.end() || !query->check(element)) {
            continue;
        }
        // A callback may unregister its own query; call a copy of the slot.
        Handler handler = found->second;
        if (handler.empty()) {
            // The object the slot was bound to is gone.
            found->second = Handler();
            continue;
        }
        handler(element);
    }
}

void ComponentSession::onDocumentEnd() {
    if (state != Disconnected) {
        disconnect();
    }
}

}  // namespace corvane
