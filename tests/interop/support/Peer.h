#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sigc++/sigc++.h>

#include <corvane/ComponentSession.h>
#include <corvane/Connection.h>
#include <corvane/Session.h>

#include "support/Server.h"
#include "support/Socket.h"
#include "support/Trace.h"

namespace interop {

// One TCP connection to the server under test and the session fed from it.
class Peer {
public:
    virtual ~Peer() = default;

    // Reads what has arrived and hands it on (push); at the end of the
    // connection, closed().
    void readable();
    bool isOpen() const { return socket.isOpen(); }
    int descriptor() const { return socket.descriptor(); }

protected:
    explicit Peer(const std::string& port);
    // Bytes that cannot be sent close the connection; the test then sees the
    // answer it waits for never come.
    void send(const char* data, std::size_t len);
    // Takes the bytes read from the connection.
    virtual void push(const char* data, long len) = 0;
    // The server closed the connection (or it broke).
    virtual void closed() {}

    example::Socket socket;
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

// A client logged in to the server under test as one of its accounts,
// through a corvane::Connection: on the legacy servers without TLS (as
// Tls::UnsafePlaintext), on the stock ones with STARTTLS or direct TLS,
// trusting caFile.
class Client : public Peer, public sigc::trackable {
public:
    explicit Client(const std::string& userName, const std::string& resourceName = "interop")
        : Client(userName, corvane::Connection::Tls::UnsafePlaintext, "", resourceName) {}
    Client(const std::string& userName, corvane::Connection::Tls tls, const std::string& caFile,
           const std::string& resourceName = "interop", const std::string& port = server().port);

    void login(corvane::Session::AuthType authType, const std::string& password, bool createAccount = false);
    // With the account's own password. The plain password unless told
    // otherwise: Prosody's legacy login offers nothing else, and Automatic
    // never sends it on these unencrypted streams.
    void login(corvane::Session::AuthType authType = corvane::Session::Password);
    // Logs out (stop()), waits until the server has closed the connection,
    // then leaves the server the pause it needs before the next login.
    void logout();
    // Answers every subscription request with an approval.
    void acceptSubscriptions() { accepting = true; }
    // Whether the attempt of the last login has ended (see ends).
    bool ended() const { return !ends.empty(); }

    std::string jid() const { return user + "@" + host + "/" + resource; }
    std::string bareJID() const { return user + "@" + host; }

    corvane::Connection connection;
    corvane::Session& session;
    bool connected = false;
    bool rosterReceived = false;
    // The session's legacy login errors (the Sasl login's end in ends).
    std::vector<std::pair<int, std::string>> authErrors;
    std::vector<corvane::Ending> ends;
    std::vector<ReceivedMessage> messages;
    std::vector<std::string> subscriptionRequests;

private:
    void push(const char* data, long len) override { connection.push(data, static_cast<std::size_t>(len)); }
    void closed() override { connection.transportClosed(); }
    void onPresenceRequest(const corvane::Presence& presence);

    std::string user;
    std::string host;
    std::string resource;
    bool accepting = false;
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
    void sendText(const char* text);
};

}  // namespace interop
