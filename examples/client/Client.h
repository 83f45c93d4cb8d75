#pragma once

#include <chrono>
#include <deque>
#include <set>
#include <string>

#include <sigc++/sigc++.h>

#include <corvane/Roster.h>
#include <corvane/Session.h>
#include <vastel/CaseInsensitiveCmp.h>

#include "support/Arguments.h"
#include "support/Connection.h"
#include "support/Trace.h"

namespace example {

// host is where to connect; the server's name when empty.
struct ClientOptions : ConnectionOptions {
    ClientOptions() { port = "5222"; }

    std::string user;
    std::string server;
    std::string resource = "corvane";
    corvane::Session::AuthType authType = corvane::Session::Automatic;
    bool registerFirst = false;
    std::string commandFile;  // commands come from standard input when empty
};

// A command-line Jabber client: logs in, shows what happens on the account as
// readable lines on standard output, and runs commands read from standard
// input or from a file.  Failures go to standard error and make run() return 1.
class Client : public sigc::trackable {
public:
    Client(const ClientOptions& options, const std::string& password);

    int run();

private:
    typedef std::chrono::steady_clock Clock;
    typedef std::multiset<std::string, vastel::CaseInsensitiveCmp> Addresses;

    // What the command list waits for before it goes on.
    enum class Wait { Nothing, Login, Roster, Online, Message, Request, Subscribed, Answer, Pause, Logout };

    // events from the session
    void onTransmit(const char* text);
    void onConnected(const orlix::Element& root);
    void onAuthError(int code, const char* text);
    void onParserError(int code, const std::string& message);
    void onDisconnected();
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

    // commands
    void runCommands();
    void execute(const std::string& line);
    void sendMessage(const std::string& jid, const std::string& text);
    void showRoster();
    void addContact(const std::string& jid, const std::string& nickname);
    void setGroups(const std::string& jid, const std::string& groups);
    void setPresence(const std::string& show, const std::string& status);
    void startWait(const std::string& what, const std::string& jid);

    // the loop
    void readInput();
    void receive();
    bool waitIsOver();
    int pollTimeout() const;
    void checkDeadline();
    void fail(const std::string& message);
    void quit();
    void waitFor(Wait what, const std::string& jid, int seconds);

    ClientOptions options;
    corvane::Session session;
    Connection connection;
    Trace trace;

    std::deque<std::string> commands;
    std::string partialLine;
    bool inputEnded = false;
    bool loggedIn = false;
    bool quitting = false;
    bool finished = false;
    int status = 0;

    Wait wait = Wait::Login;
    std::string waitJID;
    Clock::time_point deadline;

    Addresses unreadMessages;
    Addresses requests;
};

}  // namespace example
