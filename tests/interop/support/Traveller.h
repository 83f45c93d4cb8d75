#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include <corvane/Connection.h>
#include <corvane/Session.h>
#include <corvane/StreamManagement.h>

#include "support/Socket.h"
#include "support/Trace.h"

namespace interop {

// A client of the server under test that goes on whenever its connection
// ends without being asked to: it connects again through the same
// corvane::Connection (a new TCP connection and TLS layer around the same
// session), which resumes the stream when the server kept it. It counts
// every message body that arrives and every stanza handed back to it as
// possibly undelivered. The port may be a relay's (see Relay).
class Traveller : public sigc::trackable {
public:
    Traveller(const std::string& userName, const std::string& resourceName, const std::string& port);

    // Connects and starts the login.
    void start();
    // Logs out (stop()) and connects no more; see loggedOut().
    void logout();
    // Whether the stream has ended and the server has closed the connection
    // too. A process that closes its socket before then may have the
    // server drop what it sent last: its kernel answers the server's
    // unread bytes with a reset.
    bool loggedOut() const { return connection.isEnded() && (!tcp || !tcp->isOpen()); }
    // Connects no more after the next end; the end is left to the test.
    void stayDown() { reconnecting = false; }
    // Logged in, or resumed, and not ended.
    bool online() const { return session.getConnState() == corvane::Session::Connected; }
    std::string jid() const;
    void send(const std::string& to, const std::string& body);

    // How many times the body arrived.
    int arrived(const std::string& body) const;
    // The bodies of the stanzas handed back (sigUnacknowledged), in order.
    const std::vector<std::string>& handedBack() const { return handedBackBodies; }
    bool has(corvane::StreamManagement::Outcome outcome) const;

    // Moves bytes for the travellers, connecting each again after an end it
    // did not ask for, until done() holds or the time is up; step() runs
    // before each look at done(). Returns whether done() held.
    static bool travel(std::initializer_list<Traveller*> travellers, const std::function<bool()>& done,
                       std::chrono::seconds most, const std::function<void()>& step = {});

    corvane::Connection connection;
    corvane::Session& session;
    // Fresh logins (sigConnected); a resumption is none.
    int logins = 0;
    // TCP connections opened.
    int connections = 0;
    std::vector<corvane::StreamManagement::Outcome> outcomes;
    std::vector<corvane::Ending> ends;

private:
    void connect();
    void readable();
    // Tells the connection of a socket that broke; connects again when due.
    void look(std::chrono::steady_clock::time_point now);
    void write(const char* data, std::size_t len);

    std::string port;
    std::unique_ptr<example::Socket> tcp;
    // The XML, with credentials masked, when INTEROP_TRACE is set.
    example::Trace trace;
    bool reconnecting = true;
    // Whether the last connection logged in or resumed.
    bool wentOnline = false;
    std::chrono::steady_clock::time_point retryAt;
    std::map<std::string, int> arrivals;
    std::vector<std::string> handedBackBodies;
};

// The text of the body of a stanza's text; "" when it has none.
std::string bodyOf(const std::string& stanza);

}  // namespace interop
