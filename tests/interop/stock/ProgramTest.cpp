// The example client against a server with its packaged security settings:
// it logs in over TLS by default, verifying the server with --ca-file, and
// each failure ends it with status 1 and one line that gives the reason.

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <corvane/Message.h>

#include "Program.h"
#include "support/Dnsmasq.h"
#include "support/Peer.h"
#include "support/Server.h"

namespace interop {
namespace {

using examples::ProgramRun;

// The address alone is given, as a user would; the port is the test server's.
ProgramRun runClient(const std::string& user, const std::string& password, std::vector<std::string> args,
                     const std::string& commands = "quit\n") {
    std::vector<std::string> options{"--port", server().port, "--timeout", "20"};
    options.insert(options.end(), args.begin(), args.end());
    options.push_back(server().jid(user));
    return examples::runProgram(examples::clientProgram(), options, {"CORVANE_PASSWORD=" + password}, commands);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool holds(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// Whether line is expected, or starts with it when it ends in "...".
bool matches(const std::string& expected, const std::string& line) {
    const std::size_t start = expected.size() - 3;
    if (expected.size() > 3 && expected.compare(start, 3, "...") == 0)
        return line.compare(0, start, expected, 0, start) == 0;
    return expected == line;
}

// A library client, over TLS too, answers what the program says while the
// program runs in a thread of its own.
TEST(StockPrograms, ClientLogsInOverTlsWithTheCaFileAndChats) {
    Client bob("bob", corvane::Connection::Tls::StartTls, server().caFile);
    bob.session.sigMessage.connect([&bob](const corvane::Message& message) {
        if (!message.getBody().empty()) bob.session << message.replyTo("got: " + message.getBody());
    });
    bob.login(corvane::Session::Sasl);
    ASSERT_TRUE(runUntil({&bob}, [&] { return bob.rosterReceived || bob.ended(); }));
    bob.session << corvane::Presence("", corvane::Presence::Available, corvane::Presence::Online, "", "0");

    std::atomic<bool> done{false};
    ProgramRun run;
    std::thread program([&] {
        run = runClient("alice", server().password("alice"), {"--ca-file", server().caFile},
                        "msg " + bob.jid() + " hello over TLS\nwait message " + bob.bareJID() + "\nroster\n");
        done = true;
    });
    // In short rounds, so that the end of the program is seen soon.
    while (!done)
        runUntil(
            {&bob}, [&] { return done.load(); }, 1);
    program.join();

    EXPECT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ("", run.err);
    const std::vector<std::string> out = linesOf(run.out);
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(matches("* encrypted with TLSv1....", out.front())) << run.out;
    const std::string verified = ", the certificate of " + server().host + " verified";
    EXPECT_TRUE(out.front().size() > verified.size() &&
                out.front().compare(out.front().size() - verified.size(), verified.size(), verified) == 0)
        << run.out;
    EXPECT_TRUE(holds(out, "* logged in as " + server().jid("alice") + "/corvane")) << run.out;
    EXPECT_TRUE(holds(out, "message from " + bob.jid() + ": got: hello over TLS")) << run.out;
    EXPECT_TRUE(holds(out, "* logged out")) << run.out;
    bob.logout();
}

// ejabberd's direct-TLS port, with TLS from the first byte.
TEST(StockPrograms, ClientLogsInOverDirectTls) {
    if (server().directTlsPort.empty()) GTEST_SKIP() << server().name << " has no direct-TLS port as set up here";
    ProgramRun run = runClient("alice", server().password("alice"),
                               {"--ca-file", server().caFile, "--direct-tls", "--port", server().directTlsPort});
    EXPECT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ("", run.err);
    const std::vector<std::string> out = linesOf(run.out);
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(matches("* encrypted with TLSv1....", out.front())) << run.out;
    EXPECT_TRUE(holds(out, "* logged in as " + server().jid("alice") + "/corvane")) << run.out;
    EXPECT_TRUE(holds(out, "* logged out")) << run.out;
}

// Without --host and --port, the domain's SRV record names the place, a
// name of its own: the certificate is still verified for the domain, and a
// _xmpps-client record means TLS from the first byte.
TEST(StockPrograms, ClientFindsTheServerThroughSrv) {
    struct Place {
        const char* name;
        std::string service;
        std::string port;
    };
    std::vector<Place> places{{"xmpp-client", "xmpp-client", server().port}};
    if (!server().directTlsPort.empty()) places.push_back({"xmpps-client", "xmpps-client", server().directTlsPort});
    for (const Place& place : places) {
        SCOPED_TRACE(server().name + ": " + place.name);
        asiotest::Dnsmasq dns(
            {"--srv-host=_" + place.service + "._tcp." + server().host + ",place.test," + place.port + ",0,0",
             "--host-record=place.test,127.0.0.1"});
        ProgramRun run = examples::runProgram(
            examples::clientProgram(),
            {"--dns-server", dns.server(), "--ca-file", server().caFile, "--timeout", "20", server().jid("alice")},
            {"CORVANE_PASSWORD=" + server().password("alice")}, "quit\n");
        EXPECT_EQ(0, run.status) << run.out << run.err;
        EXPECT_EQ("", run.err);
        const std::vector<std::string> out = linesOf(run.out);
        ASSERT_FALSE(out.empty());
        EXPECT_TRUE(matches("* encrypted with TLSv1....", out.front())) << run.out;
        EXPECT_NE(std::string::npos, out.front().find(", the certificate of " + server().host + " verified"))
            << run.out;
        EXPECT_TRUE(holds(out, "* logged in as " + server().jid("alice") + "/corvane")) << run.out;
    }
}

struct Failure {
    const char* name;
    std::string user;
    std::string password;
    std::vector<std::string> options;
    std::string reason;  // see matches
    bool sendsAuth;      // whether the SASL exchange begins
};

// Run with --trace, which shows every text sent: the SASL exchange begins
// only where the server was verified and registration is not asked for.
TEST(StockPrograms, ClientFailuresGiveTheReason) {
    const std::string certificateProblem =
        "corvane-client: certificate refused: certificate verification failed for localhost: unable to get local "
        "issuer certificate";
    const std::string alice = server().password("alice");
    const bool prosody = server().name == "prosody";
    for (const Failure& c : std::vector<Failure>{
             {"an authority that did not issue the certificate",
              "alice",
              alice,
              {"--ca-file", server().wrongCaFile},
              certificateProblem,
              false},
             {"the system's trust store",
              "alice",
              alice,
              {},
              certificateProblem + " (--ca-file names the authority that issued it)",
              false},
             {"a wrong password",
              "alice",
              "not-" + alice,
              {"--ca-file", server().caFile},
              "corvane-client: authentication refused: not-authorized...",
              true},
             {"registration, closed as packaged",
              "newcomer",
              "fresh",
              {"--ca-file", server().caFile, "--register"},
              prosody ? "corvane-client: registration refused: service-unavailable..."
                      : "corvane-client: stream error: not-authorized...",
              false},
         }) {
        SCOPED_TRACE(server().name + ": " + c.name);
        std::vector<std::string> options = c.options;
        options.push_back("--trace");
        ProgramRun run = runClient(c.user, c.password, options);
        EXPECT_EQ(1, run.status) << run.err;
        std::vector<std::string> reasons;
        bool sentAuth = false;
        for (const std::string& line : linesOf(run.err)) {
            if (line.rfind("corvane-client: ", 0) == 0) reasons.push_back(line);
            sentAuth = sentAuth || line.rfind("SEND <auth", 0) == 0;
        }
        ASSERT_EQ(1u, reasons.size()) << run.err;
        EXPECT_TRUE(matches(c.reason, reasons.front())) << reasons.front();
        EXPECT_EQ(c.sendsAuth, sentAuth) << run.err;
    }
}

// A legacy method is never encrypted. Prosody's features say that TLS is
// required, and the session sends no credential. ejabberd sends no features
// to a stream without a version, so the digest goes out before ejabberd ends
// the stream: a legacy method is for servers configured for it.
TEST(StockPrograms, ClientWithALegacyMethodIsRefused) {
    ProgramRun run = runClient("alice", server().password("alice"), {"--auth", "digest"});
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_EQ(server().name == "prosody"
                  ? "corvane-client: cannot log in: the server requires TLS, which the digest login does not do: "
                    "log in with --auth sasl (the default)"
                  : "corvane-client: stream error: policy-violation (Use of STARTTLS required)",
              run.firstErrorLine());
}

}  // namespace
}  // namespace interop
