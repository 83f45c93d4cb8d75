#include "SessionLink.h"

#include <cstring>
#include <exception>

namespace example {

using corvane::TlsClient;

SessionLink::SessionLink(corvane::Session& client, Connection& tcp, Trace& traffic, const TlsClient::Options& tls)
    : session(client), connection(tcp), trace(traffic), layer(tls) {
    session.sigTransmitXML.connect(sigc::mem_fun(*this, &SessionLink::transmit));
    // The session sends nothing more until it hears how the handshake went.
    session.sigStartTls.connect([this] { layer.start(); });
    layer.sigToNetwork.connect(sigc::mem_fun(*this, &SessionLink::toNetwork));
    layer.sigToApplication.connect(sigc::mem_fun(*this, &SessionLink::toSession));
    layer.sigConnected.connect([this] {
        handshakeDone = true;
        session.tlsStarted();
    });
    layer.sigError.connect(sigc::mem_fun(*this, &SessionLink::tlsFailed));
}

void SessionLink::received(const char* data, long len) {
    if (encrypts())
        layer.pushFromNetwork(data, static_cast<std::size_t>(len));
    else
        toSession(data, static_cast<std::size_t>(len));
}

void SessionLink::close() {
    if (layer.getState() == TlsClient::Connected && connection.isOpen()) layer.close();
    connection.close();
}

void SessionLink::transmit(const char* text) {
    trace.sent(text);
    if (encrypts())
        layer.write(text, std::strlen(text));
    else
        toNetwork(text, std::strlen(text));
}

void SessionLink::toNetwork(const char* data, std::size_t len) {
    // Once this side has closed the connection, what the layer still sends
    // (a close_notify it held until its emission ended) has nowhere to go.
    if (!connection.isOpen()) return;
    try {
        connection.send(data, len);
    } catch (const std::exception& e) {
        connection.close();
        sigBroken(e.what());
    }
}

void SessionLink::toSession(const char* data, std::size_t len) {
    trace.received(data, static_cast<long>(len));
    session.push(data, static_cast<long>(len));
}

// The connection carries TLS records now: after a failure it has nothing
// more to carry.  A certificate refused or a handshake broken ends the login,
// which the session reports; later the session no longer listens for TLS.
void SessionLink::tlsFailed(const std::string& reason) {
    connection.close();
    if (handshakeDone)
        sigBroken(reason);
    else
        session.tlsFailed(reason);
}

}  // namespace example
