/*
 * Turns lines of text into checked Command values. Command::parse looks up the first word in the
 * shapes table, reads the arguments the row's Takes value calls for, and refuses anything left
 * over. The shows and awaitables tables translate the words that presence and wait accept. Each
 * mistake is thrown as Command::Invalid, to which readScript adds the script's name and line
 * number. commandHelp prints the same shapes table, so a command that can be parsed is also
 * listed.
 */
#include "Command.h"

#include <sstream>

#include "support/Address.h"

namespace example {

using corvane::Presence;

namespace {

// What follows a command's name.
enum class Takes { Nothing, Address, AddressAndText, AddressAndOptionalText, Show, Seconds, Awaited };

// One row for each command, in the order help lists them. The synopsis also serves as the
// complaint about a malformed line, and for presence and wait the meaning is quoted as the list of
// choices, so it has to be kept in step with shows and awaitables. A new command needs a row here,
// an Action and a case in Client::execute.
const struct Shape {
    const char* name;
    Command::Action action;
    Takes takes;
    const char* synopsis;
    const char* meaning;
} shapes[] = {
    {"msg", Command::SendMessage, Takes::AddressAndText, "msg JID TEXT", "send a chat message"},
    {"roster", Command::Roster, Takes::Nothing, "roster", "show the contacts"},
    {"add", Command::Add, Takes::AddressAndOptionalText, "add JID [NICKNAME]",
     "add a contact and ask to see its presence"},
    {"group", Command::Group, Takes::AddressAndOptionalText, "group JID [GROUP...]",
     "file a contact under these groups (none: unfiled)"},
    {"remove", Command::Remove, Takes::Address, "remove JID", "remove a contact"},
    {"allow", Command::Allow, Takes::Address, "allow JID", "let JID see your presence"},
    {"deny", Command::Deny, Takes::Address, "deny JID", "do not let JID see your presence"},
    {"presence", Command::SetPresence, Takes::Show, "presence SHOW [STATUS]",
     "SHOW: available, chat, away, xa, dnd or unavailable"},
    {"version", Command::Version, Takes::Address, "version JID", "ask JID for its software version"},
    {"disco", Command::Disco, Takes::Address, "disco JID", "ask JID what it is and what it offers"},
    {"wait", Command::Wait, Takes::Awaited, "wait WHAT JID", "WHAT: online, message, request or subscribed"},
    {"sleep", Command::Sleep, Takes::Seconds, "sleep SECONDS", "pause"},
    {"help", Command::Help, Takes::Nothing, "help", "list the commands"},
    {"quit", Command::Quit, Takes::Nothing, "quit", "log out"},
};

// The first five words all mean available and differ only in the show value; only "unavailable"
// changes the type.
const struct {
    const char* name;
    Presence::Type type;
    Presence::Show show;
} shows[] = {
    {"available", Presence::Available, Presence::Online}, {"chat", Presence::Available, Presence::Chat},
    {"away", Presence::Available, Presence::Away},        {"xa", Presence::Available, Presence::XA},
    {"dnd", Presence::Available, Presence::DND},          {"unavailable", Presence::Unavailable, Presence::Offline},
};

const struct {
    const char* name;
    Command::Awaited awaited;
} awaitables[] = {
    {"online", Command::Online},
    {"message", Command::MessageFrom},
    {"request", Command::RequestFrom},
    {"subscribed", Command::Subscribed},
};

// The longest sleep: a script that pauses for more is mistyped.
const int longestSleep = 86400;

// The rest of the line after the words already read, without leading blanks.
std::string rest(std::istringstream& words) {
    std::string text;
    // With nothing but blanks left, getline fails and text stays empty. A second call on the
    // used-up stream is therefore harmless, which the last check in parse relies on. Trailing
    // blanks are kept.
    std::getline(words >> std::ws, text);
    return text;
}

[[noreturn]] void misshapen(const Shape& shape) {
    throw Command::Invalid(std::string("'") + shape.name + "' is written: " + shape.synopsis);
}

// A missing address is answered with the command's synopsis, a malformed one with the reason from
// addressProblem.
void readAddress(std::istringstream& words, const Shape& shape, const std::string& ownServer, Command& command) {
    if (!(words >> command.address)) misshapen(shape);
    std::string problem = addressProblem(command.address, ownServer);
    if (!problem.empty()) throw Command::Invalid(problem);
}

int readSeconds(std::istringstream& words, const Shape& shape) {
    std::string word;
    words >> word;
    // The tests run from left to right, so stoi sees only one to five digits and cannot overflow
    // or throw. "-5" fails on its sign, "100000" on its length and "99999" on the limit, while
    // "86400" just passes.
    if (word.empty() || word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(word) > longestSleep) {
        throw Command::Invalid(std::string("'") + shape.name + "' needs a number of seconds from 0 to " +
                               std::to_string(longestSleep));
    }
    return std::stoi(word);
}

}  // namespace

std::string commandHelp() {
    std::string help;
    for (const Shape& shape : shapes) {
        std::string synopsis = shape.synopsis;
        // Pads the synopsis to 25 columns: "quit" gets 21 blanks. A synopsis of 25 characters or
        // more would still get one, so the columns never run together.
        help += synopsis + std::string(synopsis.size() < 25 ? 25 - synopsis.size() : 1, ' ') + shape.meaning + "\n";
    }
    return help;
}

Command Command::parse(const std::string& line, const std::string& ownServer) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    Command command;
    // The command still has its default action, Nothing. Returning here also skips the check for
    // leftover words, so a comment may hold anything.
    if (name.empty() || name[0] == '#') return command;
    const Shape* shape = nullptr;
    for (const Shape& candidate : shapes)
        if (name == candidate.name) shape = &candidate;
    if (shape == nullptr) throw Invalid("unknown command '" + name + "' (try help)");
    command.action = shape->action;
    switch (shape->takes) {
        case Takes::Nothing:
            break;
        case Takes::Address:
            readAddress(words, *shape, ownServer, command);
            break;
        case Takes::AddressAndText:
        case Takes::AddressAndOptionalText:
            readAddress(words, *shape, ownServer, command);
            command.text = rest(words);
            // Only a message must have text. Without it, add gives no nickname and group unfiles
            // the contact.
            if (command.text.empty() && shape->takes == Takes::AddressAndText) misshapen(*shape);
            break;
        case Takes::Show: {
            words >> command.showName;
            bool known = false;
            for (const auto& choice : shows) {
                if (command.showName == choice.name) {
                    command.presenceType = choice.type;
                    command.show = choice.show;
                    known = true;
                }
            }
            // A missing word ends up here too, as the unknown presence ''.
            if (!known) throw Invalid("unknown presence '" + command.showName + "' (" + shape->meaning + ")");
            command.text = rest(words);
            break;
        }
        case Takes::Seconds:
            command.seconds = readSeconds(words, *shape);
            break;
        case Takes::Awaited: {
            std::string what;
            words >> what;
            bool known = false;
            for (const auto& awaitable : awaitables) {
                if (what == awaitable.name) {
                    command.awaited = awaitable.awaited;
                    known = true;
                }
            }
            if (!known) throw Invalid("cannot wait for '" + what + "' (" + shape->meaning + ")");
            readAddress(words, *shape, ownServer, command);
            break;
        }
    }
    // Catches surplus words such as the 6 in "sleep 5 6". For commands that take free text the
    // line is already used up, so this finds nothing.
    if (!rest(words).empty()) misshapen(*shape);
    return command;
}

std::deque<Command> readScript(std::istream& in, const std::string& name, const std::string& ownServer) {
    std::deque<Command> script;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before parsing and for blank and comment lines too, so the number matches what
        // an editor shows.
        ++number;
        try {
            // Blank lines and comments are queued as well, as Nothing commands that execute passes
            // over.
            script.push_back(Command::parse(line, ownServer));
        } catch (const Command::Invalid& e) {
            // Thrown as the same type with the place in front, such as "setup.txt:3: unknown
            // command 'mgs' (try help)". The commands read so far are dropped with the script.
            throw Command::Invalid(name + ":" + std::to_string(number) + ": " + e.what());
        }
    }
    return script;
}

}  // namespace example
