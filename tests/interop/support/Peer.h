#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sigc++/sigc++.h>

#include <corvane/ComponentSession.h>
#include <corvane/Session.h>
#include <corvane/TlsClient.h>

#include "support/Connection.h"
#include "support/SessionLink.h"
#include "support/Trace.h"

namespace interop {

// One TCP connection to the server under test and the session fed from it.
class Peer {
public:
    virtual ~Peer() = default;

    // Reads what has arrived and pushes it into the session (through TLS,
    // once a client's session has started it).
    void readable();
    bool isOpen() const { return connection.isOpen(); }
    int descriptor() const { return connection.descriptor(); }

protected:
    explicit Peer(const std::string& port);
    // A text that cannot be sent closes the connection; the test then sees
    // the answer it waits for never come.
    void send(const char* text);
    // Takes the bytes read from the connection.
    virtual void push(const char* data, long len) = 0;

    example::Connection connection;
    // The traffic, with credentials masked, when INTEROP_TRACE is set.
    example::Trace trace;
};

// Moves bytes between the server and the peers until the condition holds or
// the time runs out: a bound against a server that never answers, not a
// measure of speed.  Returns whether the condition held.
bool runUntil(std::initializer_list<Peer*> peers, const std::function<bool()>& condition, int seconds = 20);

struct ReceivedMessage {
    std::string from;
    std::string body;
};

// A client session logged in to the server under test as one of its accounts.
class Client : public Peer, public sigc::trackable {
public:
    explicit Client(const std::string& userName, const std::string& resourceName = "interop")
        : Client(userName, nullptr, resourceName) {}
    // One whose stream goes through the TLS layer once the server agrees to
    // STARTTLS, checked as tls says (see example::SessionLink).
    Client(const std::string& userName, const corvane::TlsClient::Options& tls,
           const std::string& resourceName = "interop")
        : Client(userName, &tls, resourceName) {}

    void login(corvane::Session::AuthType authType, const std::string& password, bool createAccount = false);
    // With the account's own password. The plain password unless told
    // otherwise: Prosody's legacy login offers nothing else, and Automatic
    // never sends it on these unencrypted streams.
    void login(corvane::Session::AuthType authType = corvane::Session::Password);
    // Closes the stream, waits until the server has closed the connection, then
    // leaves the server the pause it needs before the next login.
    void logout();
    // Answers every subscription request with an approval.
    void acceptSubscriptions() { accepting = true; }
    // The TLS layer of a client made with TLS options; nullptr otherwise.
    corvane::TlsClient* tls() { return link ? &link->tls() : nullptr; }

    std::string jid() const { return user + "@" + host + "/" + resource; }
    std::string bareJID() const { return user + "@" + host; }

    corvane::Session session;
    bool connected = false;
    bool rosterReceived = false;
    std::vector<std::pair<int, std::string>> authErrors;
    std::vector<ReceivedMessage> messages;
    std::vector<std::string> subscriptionRequests;

private:
    Client(const std::string& userName, const corvane::TlsClient::Options* tls, const std::string& resourceName);
    void push(const char* data, long len) override;
    void onPresenceRequest(const corvane::Presence& presence);

    std::string user;
    std::string host;
    std::string resource;
    bool accepting = false;
    std::unique_ptr<example::SessionLink> link;
};

// A server component connected to the component port of the server under test.
class Component : public Peer, public sigc::trackable {
public:
    Component(const std::string& name, const std::string& secret);

    corvane::ComponentSession session;
    bool connected = false;

private:
    void push(const char* data, long len) override {
        trace.received(data, len);
        session.push(data, static_cast<int>(len));
    }
};

}  // namespace interop
