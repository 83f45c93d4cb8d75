// The example programs as a user meets them before any server is involved:
// help, options and command scripts are dealt with before the secret is
// asked for and before anything is connected, so none of these runs needs a
// server (and none gets one: every password variable is removed, and no
// terminal is there to ask on).

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Program.h"

namespace examples {
namespace {

// One run of a program and what it must leave behind. The tests list these in tables, and expect()
// runs one and compares its exit status and a single line of output, so a new case is one more
// table entry.
struct ProgramCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    // In these tables 0 stands for help, 2 for options or an account the program refuses, and 1
    // for a run that fails later, at a script, a CA file or the password prompt. A program killed
    // by signal N yields 128 + N, so a crash matches none of them.
    int status;
    // Compared whole and without its newline, so a changed word in a program's message fails the
    // case.
    std::string firstLine;  // of standard output for status 0, else of standard error
};

// Gives each test a temporary folder of its own for the files it hands to a program. GoogleTest
// builds a new fixture object per test, so folder and files start out empty every time.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place with a unique ending, so this has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/corvane-example-test.XXXXXX";
        // A failure here skips the test body, but TearDown still runs, with folder empty and no
        // files to remove.
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        folder = pattern;
    }
    void TearDown() override {
        // The files go first because rmdir removes only an empty folder. A file made there without
        // script() would not be in the list and would keep the folder from being removed.
        for (const std::string& file : files) ::unlink(file.c_str());
        ::rmdir(folder.c_str());
    }

    // A command script with these lines; its path.
    std::string script(const std::string& lines) {
        // The count of files so far makes the name unique within a test: the first call gives
        // commands0, the second commands1.
        std::string path = folder + "/commands" + std::to_string(files.size());
        // The temporary stream is flushed and closed at the end of this statement, so the text is
        // on disk before a program is started to read it.
        std::ofstream(path) << lines;
        files.push_back(path);
        return path;
    }

    // Runs one case with no added environment and an empty standard input. The checks do not
    // abort, so after a mismatch the loops over the tables still go on to the remaining cases.
    void expect(const ProgramCase& c) {
        // Adds the case's name to each failure reported below, which otherwise would not show
        // which table entry it came from.
        SCOPED_TRACE(c.name);
        ProgramRun run = runProgram(c.program, c.args);
        EXPECT_EQ(c.status, run.status) << run.err;
        // Output without a newline is compared as a whole, and no output at all counts as an empty
        // line.
        EXPECT_EQ(c.firstLine, c.status == 0 ? run.firstOutputLine() : run.firstErrorLine());
        if (c.status == 0) {
            // A program that succeeds writes nothing to standard error.
            EXPECT_EQ("", run.err);
        }
    }

    std::string folder;
    // Paths written by script(), for TearDown to delete. Its size also numbers the next file, so
    // removing entries during a test could make a name come up twice.
    std::vector<std::string> files;
};

TEST_F(ProgramTest, HelpGoesToStandardOutputWithStatusZero) {
    const char* clientUsage = "usage: corvane-client [options] USER@SERVER[/RESOURCE]";
    const char* componentUsage = "usage: corvane-echo-component [options] [NAME]";
    // The vector is a temporary that the range-based for keeps alive until the loop ends, so the
    // reference c stays valid throughout.
    for (const ProgramCase& c : std::vector<ProgramCase>{
             {"client --help", clientProgram(), {"--help"}, 0, clientUsage},
             {"client -h among other options", clientProgram(), {"--port", "5222", "-h", "a@b.c"}, 0, clientUsage},
             {"component --help", componentProgram(), {"--help"}, 0, componentUsage},
         })
        expect(c);
}

// Without a password the client would ask for one and, with no terminal
// here, end with "no terminal to ask for the password": every case below
// shows that its option is refused before that.
TEST_F(ProgramTest, OptionsAreCheckedBeforeThePasswordPrompt) {
    const char* client = clientProgram();
    const char* component = componentProgram();
    // The numbers sit at the edges: 65536 is one above the highest port and 0 one below the
    // shortest timeout. 5222x begins with a valid port, so it shows that the whole word must be a
    // number. --ca-file stands last in its case so that no word is left to be its value.
    for (const ProgramCase& c : std::vector<ProgramCase>{
             {"a port that is no number",
              client,
              {"--port", "abc", "alice@localhost"},
              2,
              "corvane-client: --port needs a port number from 1 to 65535, not 'abc'"},
             {"a port with a tail",
              client,
              {"--port", "5222x", "alice@localhost"},
              2,
              "corvane-client: --port needs a port number from 1 to 65535, not '5222x'"},
             {"a port out of range",
              client,
              {"--port", "65536", "alice@localhost"},
              2,
              "corvane-client: --port needs a port number from 1 to 65535, not '65536'"},
             {"a timeout of no seconds",
              client,
              {"--timeout", "0", "alice@localhost"},
              2,
              "corvane-client: --timeout needs a number of seconds from 1 to 86400, not '0'"},
             {"an unknown login method",
              client,
              {"--auth", "magic", "alice@localhost"},
              2,
              "corvane-client: unknown authentication method 'magic'"},
             {"an account without a server", client, {"alice"}, 2, "corvane-client: give the account as USER@SERVER"},
             {"an account with a broken server name",
              client,
              {"alice@exa..mple"},
              2,
              "corvane-client: 'alice@exa..mple' is not an address: 'exa..mple' has an empty part between dots"},
             {"a password on the command line",
              client,
              {"--password", "secret", "alice@localhost"},
              2,
              "corvane-client: the password is never given on the command line; set CORVANE_PASSWORD"},
             {"a name server that is no HOST:PORT",
              client,
              {"--dns-server", "127.0.0.1:domain", "alice@localhost"},
              2,
              "corvane-client: --dns-server: not a name server (HOST:PORT): 127.0.0.1:domain"},
             {"a CA file without its name",
              client,
              {"alice@localhost", "--ca-file"},
              2,
              "corvane-client: --ca-file needs a value"},
             {"a CA file with a legacy login",
              client,
              {"--auth", "digest", "--ca-file", "ca.pem", "alice@localhost"},
              2,
              "corvane-client: --ca-file goes with --auth sasl: the legacy logins use no TLS"},
             {"plaintext allowed for a legacy login",
              client,
              {"--allow-plaintext", "--auth", "automatic", "alice@localhost"},
              2,
              "corvane-client: --allow-plaintext goes with --auth sasl: the legacy logins use no TLS"},
             {"direct TLS for a legacy login",
              client,
              {"--direct-tls", "--auth", "password", "alice@localhost"},
              2,
              "corvane-client: --direct-tls goes with --auth sasl: the legacy logins use no TLS"},
             {"direct TLS and plaintext at once",
              client,
              {"--direct-tls", "--allow-plaintext", "alice@localhost"},
              2,
              "corvane-client: --allow-plaintext and --direct-tls exclude each other: direct TLS is never "
              "unencrypted"},
             {"a component port that is no number",
              component,
              {"--port", "abc", "echo.localhost"},
              2,
              "corvane-echo-component: --port needs a port number from 1 to 65535, not 'abc'"},
             {"a count that is no number",
              component,
              {"--count", "x", "echo.localhost"},
              2,
              "corvane-echo-component: --count needs a number of messages from 1 to 1000000000, not 'x'"},
             {"a component name with a blank",
              component,
              {"echo localhost"},
              2,
              "corvane-echo-component: 'echo localhost' is not a component's name: a server's name has no ' '"},
         })
        expect(c);
}

// The script is read whole before the password prompt and the connection,
// so its first bad line ends the run before anything is sent.
TEST_F(ProgramTest, AScriptStopsAtItsFirstBadLineWithTheLineNumber) {
    const char* client = clientProgram();
    // The blank line and the comment count as lines: roster is 1, the blank 2, the comment 3, and
    // frobnicate 4, hence ":4:" in the expected message.
    std::string unknown = script("roster\n\n# the next command does not exist\nfrobnicate now\nquit\n");
    std::string notAnAddress = script("version localhost\nmsg not a jid hello\n");
    std::string noAddress = script("wait online\n");
    std::string twoBad = script("presence sleepy\nfrobnicate\n");
    // Never created, so it is not in files and TearDown has nothing to delete for it.
    std::string missing = folder + "/no-such-file";
    // The folder's name differs on each run, so the expected messages are put together here from
    // the actual paths.
    for (const ProgramCase& c : std::vector<ProgramCase>{
             {"an unknown command",
              client,
              {"--commands", unknown, "alice@localhost"},
              1,
              "corvane-client: " + unknown + ":4: unknown command 'frobnicate' (try help)"},
             {"a message to a word that is no address",
              client,
              {"--commands", notAnAddress, "alice@localhost"},
              1,
              "corvane-client: " + notAnAddress +
                  ":2: 'not' is not an address: give USER@SERVER, or a server's full name such as example.org"},
             {"a wait without its address",
              client,
              {"--commands", noAddress, "alice@localhost"},
              1,
              "corvane-client: " + noAddress + ":1: 'wait' is written: wait WHAT JID"},
             {"the first of two bad lines",
              client,
              {"--commands", twoBad, "alice@localhost"},
              1,
              "corvane-client: " + twoBad +
                  ":1: unknown presence 'sleepy' (SHOW: available, chat, away, xa, dnd or unavailable)"},
             {"a script that cannot be read",
              client,
              {"--commands", missing, "alice@localhost"},
              1,
              "corvane-client: cannot read the commands in " + missing},
         })
        expect(c);
}

TEST_F(ProgramTest, AGoodScriptGetsAsFarAsThePasswordPrompt) {
    // Each command has its arguments, so the run gets past the script and ends at the next
    // obstacle, the missing password. That message is the evidence that the script was accepted.
    std::string good = script("version localhost\nmsg bob@localhost hello there\nwait message bob@localhost\n");
    expect({"a good script",
            clientProgram(),
            {"--commands", good, "alice@localhost"},
            1,
            "corvane-client: no terminal to ask for the password; set CORVANE_PASSWORD"});
}

// The CA file is read only once the server has agreed to TLS, so a name
// that is wrong is caught before the prompt instead.
TEST_F(ProgramTest, TheCaFileIsCheckedBeforeThePasswordPrompt) {
    // script() serves here just to write a file. The text is a lone opening line without a
    // certificate, yet the run is expected to reach the prompt: at this stage the file only has to
    // be readable.
    std::string authority = script("-----BEGIN CERTIFICATE-----\n");
    std::string missing = folder + "/no-such-ca.pem";
    // Reaching this message means that the options before it were accepted.
    const std::string prompt = "corvane-client: no terminal to ask for the password; set CORVANE_PASSWORD";
    // The last case is the counterpart to the refused legacy logins above: with --auth sasl,
    // --allow-plaintext is taken.
    for (const ProgramCase& c : std::vector<ProgramCase>{
             {"a CA file that cannot be read",
              clientProgram(),
              {"--ca-file", missing, "alice@localhost"},
              1,
              "corvane-client: cannot read the certificate authorities in " + missing},
             {"a CA file that can be read", clientProgram(), {"--ca-file", authority, "alice@localhost"}, 1, prompt},
             {"the default login named",
              clientProgram(),
              {"--auth", "sasl", "--allow-plaintext", "alice@localhost"},
              1,
              prompt},
         })
        expect(c);
}

}  // namespace
}  // namespace examples
