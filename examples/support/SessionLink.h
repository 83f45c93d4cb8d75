#pragma once

#include <cstddef>
#include <string>

#include <sigc++/sigc++.h>

#include <corvane/Session.h>
#include <corvane/TlsClient.h>

#include "Connection.h"
#include "Trace.h"

namespace example {

// The way between a client session and its TCP connection.  The session's
// texts go out and the received bytes go in as they are until the session
// asks for STARTTLS; from then on the TLS layer sits between the two, both
// ways, and the session hears from it whether the server's certificate
// passed (tlsStarted) or not (tlsFailed, after which nothing is sent and the
// connection is closed).  The trace shows the XML, never the TLS records.
class SessionLink : public sigc::trackable {
public:
    // tls names the host the certificate must be issued for (the account's
    // domain) and the authorities to trust.
    SessionLink(corvane::Session& client, Connection& tcp, Trace& traffic, const corvane::TlsClient::Options& tls);
    SessionLink(const SessionLink&) = delete;
    SessionLink& operator=(const SessionLink&) = delete;

    // Bytes read from the connection.
    void received(const char* data, long len);
    // Ends TLS with a close_notify when it is up, then closes the connection.
    void close();

    // Idle until the session asks for STARTTLS.
    corvane::TlsClient& tls() { return layer; }

    // Fires with the reason when the connection can carry nothing more: a
    // text could not be sent (it is lost), or TLS failed after the handshake
    // (a handshake that fails is the session's to report, through
    // tlsFailed).  The connection is closed by then.
    sigc::signal<void(const std::string&)> sigBroken;

private:
    bool encrypts() const { return layer.getState() != corvane::TlsClient::Idle; }
    void transmit(const char* text);
    void toNetwork(const char* data, std::size_t len);
    void toSession(const char* data, std::size_t len);
    void tlsFailed(const std::string& reason);

    corvane::Session& session;
    Connection& connection;
    Trace& trace;
    corvane::TlsClient layer;
    bool handshakeDone = false;
};

}  // namespace example
