#pragma once

#include <chrono>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <sigc++/sigc++.h>

#include <corvane/Connection.h>
#include <corvane/Roster.h>
#include <corvane/Session.h>
#include <corvane_asio/Client.h>
#include <vastel/CaseInsensitiveCmp.h>

#include "Command.h"
#include "StandardInput.h"
#include "support/Arguments.h"
#include "support/Failure.h"
#include "support/Trace.h"

namespace example {

// host is where to connect; without a host, a port and direct TLS, the
// server's DNS SRV records say where.  The server's certificate is checked
// for the server's name, against the authorities in caFile or, when it is
// empty, the system's.
struct ClientOptions : ConnectionOptions {
    // The port is 5222, or 5223 with direct TLS, unless one is given.
    // Name servers as "HOST:PORT"; none for the system's.
    std::vector<std::string> dnsServers;

    std::string user;
    std::string server;
    std::string resource = "corvane";
    corvane::Session::AuthType authType = corvane::Session::Sasl;
    std::string caFile;
    // TLS from the first byte (XEP-0368) instead of STARTTLS.
    bool directTls = false;
    // Lets the Sasl login go on over a connection without TLS.
    bool allowPlaintext = false;
    bool registerFirst = false;
    // Read and checked whole before the client connects; without a script
    // the commands come from standard input.
    bool scripted = false;
    std::deque<Command> script;
};

// The name --auth takes for a login method.
std::string authMethodName(corvane::Session::AuthType method);
// The login method --auth takes by that name; false for an unknown name.
bool authMethodNamed(const std::string& name, corvane::Session::AuthType& method);

// A command-line Jabber client: logs in, shows what happens on the account as
// readable lines on standard output, and runs commands from a script or from
// standard input.  Every failure is written to standard error with the
// reason the server gave, and makes run() return 1.  The network is
// corvane::asio's: it finds the server, connects, and moves the bytes of
// the corvane::Connection that does TLS and the login.
class Client : public sigc::trackable {
public:
    Client(const ClientOptions& settings, const std::string& password);

    int run();

private:
    typedef std::chrono::steady_clock Clock;
    typedef std::multiset<std::string, vastel::CaseInsensitiveCmp> Addresses;

    // What the command list waits for before it goes on.
    enum class Wait { Nothing, Login, Roster, Online, Message, Request, Subscribed, Answer, Pause };

    // events from the transport
    void onStopped(const corvane::asio::Client::Stop& stop);
    std::string endReason(const corvane::Ending& ending) const;

    // events from the session
    void onConnected(const orlix::Element& root);
    void onOtherStanza(const orlix::Element& stanza);
    void onAuthError(int code, const char* text);
    void reportLoginFailure();
    void onRoster(const orlix::Element& query);
    void onMessage(const corvane::Message& message);
    void onPresence(const corvane::Presence& presence, corvane::Presence::Type previous);
    void onPresenceRequest(const corvane::Presence& presence);
    void onUnsubscribed(const corvane::Presence& presence);
    void onItemAdded(const corvane::Roster::Item& item);
    void onItemChanged(const corvane::Roster::Item& item);
    void onItemRemoving(const corvane::Roster::Item& item);
    void onVersionRequest(std::string& name, std::string& version, std::string& os);
    void onVersionAnswer(const orlix::Element& iq);
    void onDiscoAnswer(const corvane::DiscoDB::Item* item);
    // Words what a legacy login answer without an error says.
    std::string unacceptedLogin(const char* answer) const;
    // Words a legacy login failure the session found itself.
    std::string loginProblem(const std::string& sentence) const;

    // commands
    void runCommands();
    void execute(const Command& command);
    void takeInputLine(const std::string& line);
    void sendMessage(const std::string& jid, const std::string& text);
    void showRoster();
    void addContact(const std::string& jid, const std::string& nickname);
    void setGroups(const std::string& jid, const std::string& groups);
    void setPresence(const Command& command);
    void startWait(const Command& command);

    // the loop
    void takeInput(const char* data, std::size_t len);
    void afterEvents();
    bool waitIsOver();
    void checkDeadline();
    void fail(const std::string& message);
    void quit();
    void finish();
    void waitFor(Wait what, const std::string& jid, int seconds);

    ClientOptions options;
    // First, so that it outlives every handler of the parts below.
    boost::asio::io_context io;
    Trace trace;
    corvane::asio::Client transport;
    corvane::Connection& connection;
    corvane::Session& session;
    StandardInput input;
    boost::asio::steady_timer deadlineTimer;
    boost::asio::steady_timer graceTimer;
    Failure failure{"corvane-client"};
    // Whether afterEvents is posted and yet to run.
    bool settling = false;
    // Whether the legacy login's stream features required TLS.
    bool tlsRequired = false;
    // The first legacy login failure, until reportLoginFailure words it.
    bool loginFailed = false;
    int loginErrorCode = 0;
    std::string loginErrorText;

    std::deque<Command> commands;
    std::string partialLine;
    int inputLines = 0;
    bool inputEnded = false;
    bool inputIsTerminal = false;
    bool loggedIn = false;
    bool quitting = false;
    bool finished = false;
    // Whether the transport has come to rest (or was never started).
    bool stopped = false;

    Wait wait = Wait::Login;
    std::string waitJID;
    Clock::time_point deadline;

    Addresses unreadMessages;
    Addresses requests;
};

}  // namespace example
