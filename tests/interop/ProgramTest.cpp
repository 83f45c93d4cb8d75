// The example programs against the server under test: each failure ends the
// run with status 1 and a first line that gives the server's reason.

#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Program.h"
#include "support/Server.h"

namespace interop {
namespace {

using examples::ProgramRun;
using examples::runProgram;

// The first line the program wrote for the user on standard error, skipping
// the traffic a trace shows there.
std::string firstReason(const ProgramRun& run, const std::string& program) {
    std::string rest = run.err;
    while (!rest.empty()) {
        std::string line = ProgramRun::firstLine(rest);
        if (line.rfind(program + ": ", 0) == 0) return line;
        rest.erase(0, line.size() + 1);
    }
    return "";
}

// These servers are configured for the legacy login, which the client no
// longer takes by default. Each takes the plain password, which the automatic
// choice never sends on these unencrypted streams; an --auth in args wins over
// this one.
ProgramRun runClient(const std::string& password, std::vector<std::string> args, const std::string& commands) {
    std::vector<std::string> options{"--host",    "127.0.0.1", "--port", server().port,
                                     "--timeout", "20",        "--auth", "password"};
    options.insert(options.end(), args.begin(), args.end());
    return runProgram(examples::clientProgram(), options, {"CORVANE_PASSWORD=" + password}, commands);
}

ProgramRun runComponent(const std::string& name, const std::string& secret) {
    return runProgram(examples::componentProgram(),
                      {"--port", server().componentPort, "--timeout", "20", "--count", "1", name},
                      {"CORVANE_COMPONENT_SECRET=" + secret});
}

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// A legacy login is never encrypted, and the client says so.
TEST(Programs, ClientSaysThatTheLegacyLoginIsNotEncrypted) {
    ProgramRun run = runClient(server().password("alice"), {"alice@" + server().host + "/programs"}, "quit\n");
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("* not encrypted: anyone on the way can read and change what is sent", run.firstOutputLine()) << run.out;
    EXPECT_EQ("", run.err);
}

// Prosody and ejabberd name only the condition, which gives the code;
// jabberd2 sends the legacy code alone, without a text.
TEST(Programs, ClientWithAWrongPasswordGivesTheCondition) {
    ProgramRun run = runClient("not-" + server().password("alice"), {"alice@" + server().host}, "quit\n");
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_EQ(server().name == "jabberd2" ? "corvane-client: login refused (error 401)"
                                          : "corvane-client: login refused (error 401): not-authorized",
              run.firstErrorLine())
        << run.err;
}

// The client's default, the automatic choice, says why it sends nothing to a
// server whose legacy login offers only the plain password.
TEST(Programs, ClientWithTheAutomaticChoiceSendsNoPlainPassword) {
    for (const std::string& method : server().loginMethods)
        if (method == "digest" || method == "zero-knowledge") GTEST_SKIP() << server().name << " offers " << method;
    ProgramRun run = runClient(server().password("alice"), {"--auth", "automatic", "alice@" + server().host}, "quit\n");
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_EQ("corvane-client: cannot log in: no safe login method offered: the password is not sent in plain text",
              run.firstErrorLine());
}

// The automatic choice waits for the server's offer, which the stream error
// takes the place of; the digest goes out at once, to a connection the
// server may have closed already: the client reads on and reports the
// stream error all the same.
TEST(Programs, ClientOfADomainTheServerDoesNotServeGivesTheStreamError) {
    for (const char* method : {"automatic", "digest"}) {
        SCOPED_TRACE(method);
        ProgramRun run = runClient("whatever", {"--auth", method, "alice@nosuch.example"}, "quit\n");
        EXPECT_EQ(1, run.status) << run.err;
        EXPECT_TRUE(startsWith(run.firstErrorLine(), "corvane-client: stream error: host-unknown")) << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("Disconnecting")) << run.err;
    }
}

// A server that does not take the method either answers with the methods it
// offers, which the client names, or with an error, which it passes on; or
// the session sends no credential at all (zero-knowledge without a sequence
// would be the chain's seed) and says why. The server's XML never stands in
// for a reason.
TEST(Programs, ClientWithAMethodTheServerDoesNotOfferSaysSo) {
    std::string offered;
    for (const std::string& method : server().loginMethods) offered += (offered.empty() ? "" : ", ") + method;
    for (const std::string method : {"password", "digest", "zero-knowledge"}) {
        bool offers = false;
        for (const std::string& m : server().loginMethods) offers = offers || m == method;
        if (offers) continue;
        SCOPED_TRACE(server().name + " without " + method);
        ProgramRun run = runClient(server().password("alice"), {"--auth", method, "alice@" + server().host}, "quit\n");
        EXPECT_EQ(1, run.status) << run.err;
        std::string reason = run.firstErrorLine();
        EXPECT_TRUE(startsWith(reason, "corvane-client: login refused") ||
                    startsWith(reason, "corvane-client: cannot log in: "))
            << reason;
        EXPECT_EQ(std::string::npos, reason.find('<')) << reason;
        if (reason.find("does not offer") != std::string::npos) {
            EXPECT_EQ("corvane-client: login refused: the server does not offer the " + method +
                          " login (it offers: " + offered + ")",
                      reason);
        }
    }
}

TEST(Programs, ClientStopsAtTheFirstBadCommandLineBeforeSendingIt) {
    ProgramRun run = runClient(server().password("alice"), {"--trace", "alice@" + server().host + "/programs"},
                               "version " + server().host + "\nmsg not a jid hello\nquit\n");
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_EQ(
        "corvane-client: standard input:2: 'not' is not an address: give USER@SERVER, or a server's full "
        "name such as example.org",
        firstReason(run, "corvane-client"));
    EXPECT_EQ(std::string::npos, run.err.find("to='not'")) << run.err;
}

TEST(Programs, ComponentWithAWrongSecretGivesTheStreamError) {
    ProgramRun run = runComponent(server().componentName, "not-" + server().componentSecret);
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_TRUE(startsWith(run.firstErrorLine(), "corvane-echo-component: the server ended the stream: not-authorized"))
        << run.err;
}

TEST(Programs, ComponentOfANameTheServerDoesNotKnowGivesTheStreamError) {
    if (server().name == "jabberd2") GTEST_SKIP() << "jabberd2 takes a component of any name that knows the secret";
    // ejabberd does not tell an unknown name from a wrong secret.
    const std::string condition = server().name == "ejabberd" ? "not-authorized" : "host-unknown";
    ProgramRun run = runComponent("nosuch." + server().host, server().componentSecret);
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_TRUE(startsWith(run.firstErrorLine(), "corvane-echo-component: the server ended the stream: " + condition))
        << run.err;
}

}  // namespace
}  // namespace interop
