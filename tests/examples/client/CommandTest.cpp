/*
 * These tests pin how one typed line becomes a Command and how a whole script is read. Tables of
 * lines go through Command::parse, which either returns a filled Command or throws
 * Command::Invalid, whose text is compared word for word. readScript then runs over string streams
 * to check the order of the commands and the line number put before a reason. The last test
 * compares the first words of the commandHelp lines with a fixed list. No connection is opened
 * here, since parse gets the name of the own server as an argument.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/Command.h"

namespace {

using corvane::Presence;
using example::Command;

// One accepted line with the fields that are compared for it. What just some commands fill, such
// as seconds or awaited, is checked in ReadsPresenceWaitAndSleep. An address or text of "" means
// that parse must leave that field empty.
struct ParseCase {
    const char* line;
    Command::Action action;
    std::string address;
    std::string text;
};

// The client logged in to "localhost" in every case.
const char* const ownServer = "localhost";

// The text is the rest of the line after the address, kept as typed: both spaces in "Hello  there"
// and the markup in "<b>&" must come back unchanged. "localhost" has no dot and still passes,
// because it equals ownServer without regard to case, yet the address keeps the spelling
// "LocalHost". A "group" line with no group names is valid and gives an empty text.
TEST(Command, ReadsEveryCommandWithItsAddressAndText) {
    for (const ParseCase& c : std::vector<ParseCase>{
             {"", Command::Nothing, "", ""},
             {"   # a comment", Command::Nothing, "", ""},
             {"msg bob@example.org Hello  there", Command::SendMessage, "bob@example.org", "Hello  there"},
             {"msg bob@example.org/laptop <b>&", Command::SendMessage, "bob@example.org/laptop", "<b>&"},
             {"msg echo.localhost stressed", Command::SendMessage, "echo.localhost", "stressed"},
             {"add bob@example.org", Command::Add, "bob@example.org", ""},
             {"add bob@example.org Bob Builder", Command::Add, "bob@example.org", "Bob Builder"},
             {"group bob@example.org Friends Work", Command::Group, "bob@example.org", "Friends Work"},
             {"group bob@example.org", Command::Group, "bob@example.org", ""},
             {"remove bob@example.org", Command::Remove, "bob@example.org", ""},
             {"allow bob@example.org", Command::Allow, "bob@example.org", ""},
             {"deny bob@example.org", Command::Deny, "bob@example.org", ""},
             {"version localhost", Command::Version, "localhost", ""},
             {"version LocalHost", Command::Version, "LocalHost", ""},
             {"disco 127.0.0.1", Command::Disco, "127.0.0.1", ""},
             {"roster", Command::Roster, "", ""},
             {"help", Command::Help, "", ""},
             {"quit", Command::Quit, "", ""},
         }) {
        // The checks below are shared by the whole table, so the trace is what names the failing
        // line.
        SCOPED_TRACE(c.line);
        Command testling = Command::parse(c.line, ownServer);
        EXPECT_EQ(c.action, testling.action);
        EXPECT_EQ(c.address, testling.address);
        EXPECT_EQ(c.text, testling.text);
    }
}

// One word after "presence" sets two fields: "away" gives the type Available with the show Away,
// while "unavailable" gives the type Unavailable with the show Offline. showName keeps the word
// itself, and what follows it becomes the text.
TEST(Command, ReadsPresenceWaitAndSleep) {
    Command away = Command::parse("presence away at lunch", ownServer);
    EXPECT_EQ(Command::SetPresence, away.action);
    EXPECT_EQ(Presence::Available, away.presenceType);
    EXPECT_EQ(Presence::Away, away.show);
    EXPECT_EQ("away", away.showName);
    EXPECT_EQ("at lunch", away.text);

    Command offline = Command::parse("presence unavailable", ownServer);
    EXPECT_EQ(Presence::Unavailable, offline.presenceType);
    EXPECT_EQ(Presence::Offline, offline.show);

    Command wait = Command::parse("wait request bob@example.org", ownServer);
    EXPECT_EQ(Command::Wait, wait.action);
    EXPECT_EQ(Command::RequestFrom, wait.awaited);
    EXPECT_EQ("bob@example.org", wait.address);

    Command sleep = Command::parse("sleep 3", ownServer);
    EXPECT_EQ(Command::Sleep, sleep.action);
    EXPECT_EQ(3, sleep.seconds);
}

// The reason is the complete text of the exception, so a message that is reworded in the parser
// has to be changed here too.
struct RefusedCase {
    const char* line;
    const char* reason;
};

// Command names are case-sensitive, so "MSG" is unknown. In "msg not a jid hello" the first word
// after the command is taken as the address, which is why the reason names just 'not'. The sleep
// cases mark the edges of the range: 86401 is one too many, and "3s" is refused as a whole instead
// of being read as 3.
TEST(Command, RefusesWhatIsNotACommandBeforeAnythingIsSent) {
    for (const RefusedCase& c : std::vector<RefusedCase>{
             {"frobnicate", "unknown command 'frobnicate' (try help)"},
             {"MSG bob@example.org hi", "unknown command 'MSG' (try help)"},
             {"msg not a jid hello",
              "'not' is not an address: give USER@SERVER, or a server's full name such as example.org"},
             {"msg bob@not hi",
              "'bob@not' is not an address: give USER@SERVER, or a server's full name such as example.org"},
             {"msg @example.org hi", "'@example.org' is not an address: the user name before '@' is missing"},
             {"msg bob@ hi", "'bob@' is not an address: the server's name is missing"},
             {"msg bob:x@example.org hi",
              "'bob:x@example.org' is not an address: a user name has no spaces, quotes, ':', '/' or '@'"},
             {"msg bob@example.org/ hi", "'bob@example.org/' is not an address: the resource after '/' is missing"},
             {"msg bob@example..org hi",
              "'bob@example..org' is not an address: 'example..org' has an empty part between dots"},
             {"msg bob@exa_mple.org hi", "'bob@exa_mple.org' is not an address: a server's name has no '_'"},
             {"msg bob@a@example.org hi", "'bob@a@example.org' is not an address: a server's name has no '@'"},
             {"msg bob@example.org", "'msg' is written: msg JID TEXT"},
             {"msg", "'msg' is written: msg JID TEXT"},
             {"remove", "'remove' is written: remove JID"},
             {"remove bob@example.org carol@example.org", "'remove' is written: remove JID"},
             {"roster all", "'roster' is written: roster"},
             {"presence", "unknown presence '' (SHOW: available, chat, away, xa, dnd or unavailable)"},
             {"presence sleepy", "unknown presence 'sleepy' (SHOW: available, chat, away, xa, dnd or unavailable)"},
             {"wait online", "'wait' is written: wait WHAT JID"},
             {"wait forever bob@example.org",
              "cannot wait for 'forever' (WHAT: online, message, request or subscribed)"},
             {"wait online not",
              "'not' is not an address: give USER@SERVER, or a server's full name such as example.org"},
             {"wait online bob@example.org now", "'wait' is written: wait WHAT JID"},
             {"sleep", "'sleep' needs a number of seconds from 0 to 86400"},
             {"sleep 3s", "'sleep' needs a number of seconds from 0 to 86400"},
             {"sleep -1", "'sleep' needs a number of seconds from 0 to 86400"},
             {"sleep 86401", "'sleep' needs a number of seconds from 0 to 86400"},
         }) {
        SCOPED_TRACE(c.line);
        // A line that parse accepts reaches ADD_FAILURE, which records the failure and lets the
        // loop go on to the next case.
        try {
            Command::parse(c.line, ownServer);
            ADD_FAILURE() << "taken";
        } catch (const Command::Invalid& e) {
            // Both sides are C strings, so EXPECT_STREQ is needed to compare the characters;
            // EXPECT_EQ would compare the pointers.
            EXPECT_STREQ(c.reason, e.what());
        }
    }
}

TEST(Command, AScriptIsReadWholeAndNamesItsFirstBadLine) {
    std::istringstream good("version localhost\n\n# a comment\nmsg bob@example.org hi\nquit");
    std::deque<Command> script = example::readScript(good, "good", ownServer);
    ASSERT_EQ(5u, script.size());
    EXPECT_EQ(Command::Version, script[0].action);
    EXPECT_EQ(Command::SendMessage, script[3].action);
    EXPECT_EQ(Command::Quit, script[4].action);

    std::istringstream bad("roster\n\n# next\nfrobnicate\nmsg not a jid\n");
    try {
        example::readScript(bad, "bad.txt", ownServer);
        ADD_FAILURE() << "taken";
    } catch (const Command::Invalid& e) {
        EXPECT_STREQ("bad.txt:4: unknown command 'frobnicate' (try help)", e.what());
    }
}

TEST(Command, HelpListsEveryCommandOnALineOfItsOwn) {
    std::istringstream help(example::commandHelp());
    std::vector<std::string> names;
    // The name is what stands before the first space; for a line without one, find gives npos and
    // substr takes the whole line. A blank or indented line would add an empty name and fail the
    // comparison, which also checks the order.
    for (std::string line; std::getline(help, line);) names.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ((std::vector<std::string>{"msg", "roster", "add", "group", "remove", "allow", "deny", "presence",
                                        "version", "disco", "wait", "sleep", "help", "quit"}),
              names);
}

}  // namespace
