// The client against a scripted server on loopback: the login never falls
// back to a weaker one by itself, and every way it stops gives the reason and
// leaves no credential on the wire.  Certificates are checked against real
// servers in the interop tests.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Program.h"
#include "ScriptedServer.h"
#include "support/Dnsmasq.h"

namespace examples {
namespace {

// The tests hand this over in the client's environment and then look for it in the bytes the
// server received.
const char* const password = "correct-horse-battery";

// The stream element is left open on purpose: what the server sends afterwards is content of that
// same stream.
const char* const streamHeader =
    "<?xml version='1.0'?><stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
    "xmlns='jabber:client' from='localhost' id='s1' version='1.0'>";
// The end of every stream header the client sends.
const char* const headerSent = "streams'>";

// Carries the stream header too, so it is a complete answer to the client's opening and belongs at
// the start of a script.
std::string features(const std::string& children) {
    return std::string(streamHeader) + "<stream:features>" + children + "</stream:features>";
}

std::string mechanisms(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += "<mechanism>" + name + "</mechanism>";
    return "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + list + "</mechanisms>";
}

const char* const requiredTls = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>";

// One server script with the options the client gets and the outcome expected of it. A script line
// pairs a text awaited from the client with the reply to it.
struct PolicyCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<ScriptedServer::Line> script;
    std::string reason;  // the first line on standard error, or its start when it ends in "..."
    bool sendsAuth;      // whether a SASL <auth> may go out
};

// With "TLS failed: ..." the last three characters are cut off and the line has to begin with "TLS
// failed: ", space included. A shorter line does not match. The size check comes first, since the
// subtraction would wrap around for a text of fewer than three characters.
bool matches(const std::string& expected, const std::string& line) {
    const std::string ellipsis = "...";
    if (expected.size() > ellipsis.size() && expected.compare(expected.size() - 3, 3, ellipsis) == 0)
        return line.compare(0, expected.size() - 3, expected, 0, expected.size() - 3) == 0;
    return expected == line;
}

// Each case starts a new server and a new client process, so nothing carries over from one to the
// next. All of them end with status 1; they differ in how far the client gets before it stops.
TEST(ClientLogin, EveryRefusalGivesItsReasonAndNoCredentialLeaves) {
    // Only the beginning of the element, so further attributes and the content may follow. The
    // server in that case offers PLAIN as well, and waiting for this text shows that the client
    // picked SCRAM.
    const std::string scram = "<auth mechanism='SCRAM-SHA-1'";
    for (const PolicyCase& c : std::vector<PolicyCase>{
             {"a server without TLS",
              {},
              {{headerSent, features(mechanisms({"SCRAM-SHA-1", "PLAIN"}))}},
              "corvane-client: no safe login offered: the server offers no TLS (--allow-plaintext logs in without it, "
              "unsafely)",
              false},
             {"a server without TLS that offers only PLAIN, plaintext allowed",
              {"--allow-plaintext"},
              {{headerSent, features(mechanisms({"PLAIN"}))}},
              "corvane-client: no safe login offered: ...",
              false},
             {"a SASL failure with its condition and text, plaintext allowed",
              {"--allow-plaintext"},
              {{headerSent, features(mechanisms({"SCRAM-SHA-1", "PLAIN"}))},
               {scram,
                "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/>"
                "<text xml:lang='en'>Wrong credentials</text></failure>"}},
              "corvane-client: authentication refused: not-authorized (Wrong credentials)",
              true},
             {"a legacy login to a server that requires TLS",
              {"--auth", "password"},
              {{headerSent, features(requiredTls)}},
              "corvane-client: cannot log in: the server requires TLS, which the password login does not do: log in "
              "with --auth sasl (the default)",
              false},
             {"the automatic legacy login to a server that offers only the password",
              {"--auth", "automatic"},
              {{headerSent, features("<auth xmlns='http://jabber.org/features/iq-auth'/>")},
               {"jabber:iq:auth",
                "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><username/><password/>"
                "<resource/></query></iq>"}},
              "corvane-client: cannot log in: no safe login method offered: the password is not sent in plain text",
              false},
             {"a server that agrees to TLS and then speaks no TLS",
              {},
              {{headerSent, features(requiredTls)},
               {"<starttls", "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"},
               {"\x16\x03", "this is not a TLS record\n"}},
              "corvane-client: TLS failed: TLS handshake failed: ...",
              false},
         }) {
        // The expectations below do not stop the loop, so a failure has to say which case it
        // belongs to.
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        std::vector<std::string> args{"--host", "127.0.0.1", "--port", server.port(), "--timeout", "20"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("alice@localhost");
        ProgramRun run = runProgram(clientProgram(), args, {std::string("CORVANE_PASSWORD=") + password});
        // Taken after runProgram has returned: the client has exited by then and can send nothing
        // more.
        const std::string& sent = server.received();
        EXPECT_EQ(1, run.status) << run.err;
        EXPECT_TRUE(matches(c.reason, run.firstErrorLine())) << run.firstErrorLine();
        // The session is closed before it is destroyed, so it has nothing to say of that.
        EXPECT_EQ(std::string::npos, run.err.find("Disconnecting")) << run.err;
        // Finds the password only where it was sent as it is. PLAIN would carry it in base64,
        // which this search misses, so the mechanism is looked for separately below.
        EXPECT_EQ(std::string::npos, sent.find(password)) << sent;
        // Compares in both directions: the case that expects an <auth> fails if none was sent,
        // just as the others fail if one was.
        EXPECT_EQ(c.sendsAuth, sent.find("<auth") != std::string::npos) << sent;
        EXPECT_EQ(std::string::npos, sent.find("mechanism='PLAIN'")) << sent;
    }
}

// Without --host and --port, the domain's SRV record names the place, and
// the stream is still for the account's domain.
TEST(ClientLogin, TheServerIsFoundThroughTheDomainsSrvRecord) {
    // One reply is enough: the client gives up on the missing TLS once it has read the features,
    // and needing no login keeps the test to finding the server.
    ScriptedServer server({{headerSent, features(mechanisms({"SCRAM-SHA-1"}))}});
    // The SRV record leads from the domain to place.test and the scripted server's port, with
    // priority and weight 0; the host record then gives place.test its address. The target differs
    // from the account's domain so that the two can be told apart in the stream header.
    asiotest::Dnsmasq dns({"--srv-host=_xmpp-client._tcp.example.test,place.test," + server.port() + ",0,0",
                           "--host-record=place.test,127.0.0.1"});
    ProgramRun run =
        runProgram(clientProgram(), {"--dns-server", dns.server(), "--timeout", "20", "alice@example.test"},
                   {std::string("CORVANE_PASSWORD=") + password});
    EXPECT_EQ(1, run.status) << run.err;
    // This reason follows from the features sent above, so it also shows that the client reached
    // this server.
    EXPECT_EQ(
        "corvane-client: no safe login offered: the server offers no TLS (--allow-plaintext logs in without it, "
        "unsafely)",
        run.firstErrorLine());
    // Had the client addressed the stream to the SRV target, this would read to='place.test'.
    EXPECT_NE(std::string::npos, server.received().find("to='example.test'")) << server.received();
}

}  // namespace
}  // namespace examples
