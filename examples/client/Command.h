#pragma once

#include <deque>
#include <istream>
#include <stdexcept>
#include <string>

#include <corvane/Presence.h>

namespace example {

// One command line, read and checked before anything of it is sent.
struct Command {
    enum Action {
        Nothing,
        Help,
        Quit,
        Roster,
        SetPresence,
        Sleep,
        Wait,
        SendMessage,
        Add,
        Group,
        Remove,
        Allow,
        Deny,
        Version,
        Disco
    };
    // What a wait command waits for.
    enum Awaited { Online, MessageFrom, RequestFrom, Subscribed };

    // A line that does not say one of the commands right; what() tells why.
    class Invalid : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Reads a line of the command language.  A blank line and a "#" comment
    // give Nothing.  Every address is checked with addressProblem against
    // ownServer.  Throws Invalid for an unknown command, a missing or
    // malformed address, a word that is not one of the choices and words
    // left over.
    static Command parse(const std::string& line, const std::string& ownServer);

    Action action = Nothing;
    std::string address;
    // The message of SendMessage, the nickname of Add, the group names of
    // Group (parted by blanks), the status of SetPresence.
    std::string text;
    corvane::Presence::Type presenceType = corvane::Presence::Available;
    corvane::Presence::Show show = corvane::Presence::Online;
    std::string showName;  // as given, for the user's eyes
    Awaited awaited = Online;
    int seconds = 0;
};

// The commands the client takes, one a line, as "help" lists them.
std::string commandHelp();

// Reads a whole script, named name in complaints, before any of it runs.
// Throws Command::Invalid with "name:LINE: " before the reason at the first
// line that is not a command.
std::deque<Command> readScript(std::istream& in, const std::string& name, const std::string& ownServer);

}  // namespace example
