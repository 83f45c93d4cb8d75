// The transport against a real server with the security settings its
// package ships (see tests/servers/interop-stock): found through SRV records
// that a dnsmasq of the test serves, and through a relay that makes the
// faults of a network.

#include <corvane_asio/Client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <corvane/Message.h>

#include "support/Dnsmasq.h"
#include "support/Listeners.h"
#include "support/Loop.h"
#include "support/Relay.h"
#include "support/Server.h"

using corvane::Ending;
using corvane::asio::Client;
using std::chrono::milliseconds;

namespace {

const interop::Server& server() { return interop::server(); }

// The port is kept as text; stoi throws on text that does not start with a number.
std::uint16_t clientPort() { return static_cast<std::uint16_t>(std::stoi(server().port)); }

// The server's direct TLS port, where it has one; 0 otherwise.
std::uint16_t directTlsPort() {
    const char* port = std::getenv("INTEROP_DIRECT_TLS_PORT");
    // An unset variable, an empty one and text that is no number all come out as 0, on which the
    // direct TLS tests skip themselves.
    return port && *port ? static_cast<std::uint16_t>(std::atoi(port)) : 0;
}

// Builds the dnsmasq option for one service record of the server's domain. The weight is fixed at
// 0, so priority alone orders the targets. With the host example.test, srv("xmpp-client",
// "server.test", 5222, 10) gives
// "--srv-host=_xmpp-client._tcp.example.test,server.test,5222,10,0".
std::string srv(const std::string& service, const std::string& target, std::uint16_t port, int priority) {
    return "--srv-host=_" + service + "._tcp." + server().host + "," + target + "," + std::to_string(port) + "," +
           std::to_string(priority) + ",0";
}

// What a client went through, as the test sees it.
struct Record {
    std::vector<std::string> states;
    std::vector<Ending> ends;
    // The full Progress of each Waiting state, since tests need the length of the wait and not
    // only its text.
    std::vector<Client::Progress> waits;
    std::optional<Client::Stop> stopped;
    // Counts how often Online was reported, so 2 means that the client came back after a loss.
    int online = 0;

    // The slots hold the address of this record, so it must not be copied or moved while the
    // client can still emit. It has to be made before start(), or the first states would be
    // missed.
    explicit Record(Client& client) {
        client.sigState.connect([this](const Client::Progress& p) {
            states.push_back(describe(p));
            online += p.state == Client::State::Online;
            if (p.state == Client::State::Waiting) waits.push_back(p);
        });
        client.sigStreamEnded.connect([this](const Ending& e) { ends.push_back(e); });
        client.sigStopped.connect([this](const Client::Stop& s) { stopped = s; });
    }
};

class Transport : public ::testing::Test {
protected:
    // Starts a new Dnsmasq with the given records, which replaces the one before it. Settings from
    // an earlier call would then point at a name server that is gone, so a test calls this once.
    Client::Settings settings(const std::string& resource, const std::vector<std::string>& records) {
        dns = std::make_unique<asiotest::Dnsmasq>(records);
        Client::Settings s;
        s.connection.setAddress(server().jid("alice") + "/" + resource);
        s.connection.password = server().password("alice");
        s.connection.caFile = server().caFile;
        s.dns.servers = {dns->server()};
        // Bounds the time spent on a target that does not answer, and so how long the client takes
        // to reach the next one.
        s.connect.timeout = milliseconds(300);
        return s;
    }

    // Logs out and expects the clean end.
    void logout(Client& client, Record& record) {
        // Stopping an open stream has two results, and both are checked: the stream ends as closed
        // by the application, and the client then stops with Reason::Stopped. A failed ASSERT here
        // leaves only this helper and not the calling test, which is why tests call it last.
        client.stop();
        ASSERT_TRUE(asiotest::runUntil(io, [&] { return record.stopped.has_value(); }));
        EXPECT_EQ(Client::Stop::Reason::Stopped, record.stopped->reason);
        ASSERT_FALSE(record.ends.empty());
        EXPECT_EQ(Ending::Kind::ClosedByApplication, record.ends.back().kind);
    }

    boost::asio::io_context io;
    std::unique_ptr<asiotest::Dnsmasq> dns;
};

const std::string serverName = "server.test";
const std::string serverAddress = "--host-record=server.test,127.0.0.1";

TEST_F(Transport, LogsInThroughSrv) {
    Client testling(io, settings("srv", {srv("xmpp-client", serverName, clientPort(), 0), serverAddress}));
    Record record(testling);
    testling.start();
    // Waiting for a stop as well ends the wait early when the login fails, and the comparison of
    // states then shows how far it got.
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return record.online == 1 || record.stopped; }));
    const std::string at = serverName + ":" + server().port;
    // "logging in" appears twice because the first stream is opened in plain text to negotiate
    // TLS, and a new one is opened over the encrypted connection.
    EXPECT_EQ((std::vector<std::string>{"resolving", "connecting to " + at, "logging in at " + at, "TLS with " + at,
                                        "logging in at " + at, "online at " + at}),
              record.states);
    EXPECT_TRUE(testling.connection().isEncrypted());
    logout(testling, record);
}

TEST_F(Transport, RefusingAndUnansweringTargetsAreSkipped) {
    asiotest::Unanswering silent(io);
    const auto refusing = asiotest::refusingEndpoint(io);
    Client testling(io,
                    settings("skip", {srv("xmpp-client", "closed.test", refusing.port(), 0),
                                      srv("xmpp-client", "silent.test", silent.endpoint().port(), 5),
                                      srv("xmpp-client", serverName, clientPort(), 10), serverAddress,
                                      "--host-record=closed.test,127.0.0.1", "--host-record=silent.test,127.0.0.1"}));
    Record record(testling);
    testling.start();
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return record.online == 1 || record.stopped; }));
    // Entry 0 is "resolving". The two failing targets add one state each, since neither gets as
    // far as a login, so priority 0 is at index 1 and priority 5 at index 2.
    EXPECT_EQ("connecting to closed.test:" + std::to_string(refusing.port()), record.states.at(1));
    EXPECT_EQ("connecting to silent.test:" + std::to_string(silent.endpoint().port()), record.states.at(2));
    EXPECT_EQ("online at " + serverName + ":" + server().port, record.states.back());
    logout(testling, record);
}

TEST_F(Transport, DirectTlsRecordIsDirectTls) {
    if (!directTlsPort()) GTEST_SKIP() << server().name << " has no direct TLS port here";
    // The plain service points at a port that refuses, so the client can only get online through
    // the direct TLS record.
    const auto refusing = asiotest::refusingEndpoint(io);
    Client testling(io, settings("direct", {srv("xmpps-client", serverName, directTlsPort(), 0),
                                            srv("xmpp-client", serverName, refusing.port(), 10), serverAddress}));
    Record record(testling);
    testling.start();
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return record.online == 1 || record.stopped; }));
    const std::string at = serverName + ":" + std::to_string(directTlsPort());
    // TLS comes before the first stream here, so "logging in" appears once and not twice as with a
    // plain start.
    EXPECT_EQ((std::vector<std::string>{"resolving", "connecting to " + at, "TLS with " + at, "logging in at " + at,
                                        "online at " + at}),
              record.states);
    logout(testling, record);
}

TEST_F(Transport, DirectTlsToTheGivenHost) {
    if (!directTlsPort()) GTEST_SKIP() << server().name << " has no direct TLS port here";
    Client::Settings s = settings("host", {});
    s.host = "127.0.0.1";
    s.port = directTlsPort();
    // With a given host there is no service record to say that this port starts with TLS, so the
    // setting has to.
    s.connection.tls = corvane::Connection::Tls::Direct;
    Client testling(io, s);
    Record record(testling);
    testling.start();
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return record.online == 1 || record.stopped; }));
    EXPECT_EQ("online at 127.0.0.1:" + std::to_string(directTlsPort()), record.states.back());
    logout(testling, record);
}

TEST_F(Transport, RefusedPasswordIsNeverRetried) {
    Client::Settings s = settings("refused", {srv("xmpp-client", serverName, clientPort(), 0), serverAddress});
    s.connection.password = "not the password";
    s.reconnect = true;
    // A retry would follow within a short time, so if the client wrongly tried again it would show
    // up as a Waiting state in record.waits.
    s.reconnectMinimum = milliseconds(10);
    Client testling(io, s);
    Record record(testling);
    testling.start();
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return record.stopped.has_value(); }));
    EXPECT_EQ(Client::Stop::Reason::StreamEnded, record.stopped->reason);
    // The Stop carries the ending of the stream with it, so the cause can be read there without
    // looking at record.ends.
    EXPECT_EQ(Ending::Kind::AuthenticationRefused, record.stopped->ending.kind);
    EXPECT_TRUE(record.waits.empty());
}

TEST_F(Transport, CertificateOfAnotherAuthorityIsNeverRetried) {
    Client::Settings s = settings("wrongca", {srv("xmpp-client", serverName, clientPort(), 0), serverAddress});
    // The server's certificate does not chain to this authority. Trying again could not change
    // that, so the client has to stop although reconnect is on.
    s.connection.caFile = server().wrongCaFile;
    s.reconnect = true;
    Client testling(io, s);
    Record record(testling);
    testling.start();
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return record.stopped.has_value(); }));
    EXPECT_EQ(Ending::Kind::Certificate, record.stopped->ending.kind);
    EXPECT_TRUE(record.waits.empty());
}

TEST_F(Transport, IdleStreamGetsWhitespaceAndAnsweredPings) {
    Client::Settings s = settings("idle", {srv("xmpp-client", serverName, clientPort(), 0), serverAddress});
    // Shorter than pingAfter, so whitespace goes out on the idle stream before a ping is due.
    s.keepalive = milliseconds(200);
    s.pingAfter = milliseconds(300);
    s.pingTimeout = milliseconds(2000);
    Client testling(io, s);
    Record record(testling);
    std::vector<std::string> sent;
    // Listens on the session itself to see the raw text that is sent, which the client's own
    // signals do not show.
    testling.connection().session().sigTransmitXML.connect([&](const char* text) { sent.emplace_back(text); });
    testling.start();
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return record.online == 1 || record.stopped; }));
    // Drops what the login sent, so that only the traffic of the idle stream is counted.
    sent.clear();
    const auto count = [&](const std::string& what) {
        return std::count_if(sent.begin(), sent.end(),
                             [&](const std::string& t) { return t.find(what) != std::string::npos; });
    };
    // Two pings, each answered within its timeout (the stream lives on), and
    // whitespace in between.
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return count("urn:xmpp:ping") >= 2 || !record.ends.empty(); }));
    EXPECT_TRUE(record.ends.empty());
    // Compares whole transmissions, so a space inside a stanza does not count; only a transmission
    // of exactly one space does.
    EXPECT_GE(std::count(sent.begin(), sent.end(), " "), 1);
    logout(testling, record);
}

// Under the sanitizer build: a write and a read pending, and the stream
// open; the destroyed client's closing tag still leaves through the loop.
TEST_F(Transport, DestroyedWhileOnline) {
    auto testling = std::make_unique<Client>(
        io, settings("destroyed", {srv("xmpp-client", serverName, clientPort(), 0), serverAddress}));
    int online = 0;
    testling->sigState.connect([&](const Client::Progress& p) { online += p.state == Client::State::Online; });
    testling->start();
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return online == 1; }));
    // The loop does not run between this line and the reset, so the client is destroyed with the
    // message's write still unfinished.
    testling->connection().session() << corvane::Message(server().jid("alice"), "bye", corvane::Message::Chat, false);
    testling.reset();
    io.run_for(milliseconds(300));
}

// The faults: the client reaches the server through the relay.
class Faults : public Transport {
protected:
    // Names the relay as the host, so no service records are needed. The waits are kept between
    // 200 and 800 ms, bounds that the tests below compare against.
    Client::Settings throughRelay(const std::string& resource) {
        Client::Settings s = settings(resource, {});
        s.host = "127.0.0.1";
        s.port = relay.port();
        s.reconnect = true;
        s.reconnectMinimum = milliseconds(200);
        s.reconnectMaximum = milliseconds(800);
        return s;
    }

    // The base class is built first, so io exists before the relay uses it and is destroyed after
    // it.
    asiotest::Relay relay{io, {boost::asio::ip::make_address("127.0.0.1"), clientPort()}};
};

TEST_F(Faults, CutConnectionComesBack) {
    Client testling(io, throughRelay("cut"));
    Record record(testling);
    testling.start();
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return record.online == 1 || record.stopped; }));
    relay.cut();
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return record.online == 2 || record.stopped; }));
    EXPECT_EQ(Ending::Kind::ConnectionLost, record.ends.at(0).kind);
    // One wait means that the first attempt after the cut succeeded.
    ASSERT_EQ(1u, record.waits.size());
    // The random draw is left at its default here, so only the bounds can be checked and not an
    // exact value.
    EXPECT_GE(record.waits[0].wait, milliseconds(200));
    EXPECT_LE(record.waits[0].wait, milliseconds(800));
    logout(testling, record);
}

// Once the server has enabled stream management, a cut stream is resumed on
// the next connection, and that connection is online too.
TEST_F(Faults, CutStreamIsResumedAndOnlineAgain) {
    Client testling(io, throughRelay("resumed"));
    Record record(testling);
    std::vector<corvane::StreamManagement::Outcome> outcomes;
    testling.connection().session().sigStreamManagement.connect(
        [&](corvane::StreamManagement::Outcome outcome) { outcomes.push_back(outcome); });
    testling.start();
    // The Enabled outcome may arrive after the Online state, so the test waits for both. A stream
    // cut before that point would have nothing to resume.
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return (record.online == 1 && !outcomes.empty()) || record.stopped; }));
    ASSERT_EQ(corvane::StreamManagement::Outcome::Enabled, outcomes.at(0));
    relay.cut();
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return record.online == 2 || record.stopped; }));
    // One outcome for each connection: Enabled on the first, and on the second Resumed, where
    // another Enabled would mean a fresh session.
    ASSERT_EQ(2u, outcomes.size());
    EXPECT_EQ(corvane::StreamManagement::Outcome::Resumed, outcomes[1]);
    logout(testling, record);
}

TEST_F(Faults, StalledConnectionIsNoticedByThePing) {
    Client::Settings s = throughRelay("stall");
    s.pingAfter = milliseconds(300);
    s.pingTimeout = milliseconds(500);
    Client testling(io, s);
    Record record(testling);
    testling.start();
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return record.online == 1 || record.stopped; }));
    relay.stall();
    // The bound checked below is 300 ms of idling, 500 ms for the missing answer and 500 ms of
    // slack, 1300 ms in all. steady_clock is used because it does not jump when the system time is
    // set.
    const auto stalled = std::chrono::steady_clock::now();
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return !record.ends.empty(); }));
    // Within one idle time and one ping timeout, and the loop's own delays.
    EXPECT_LE(std::chrono::steady_clock::now() - stalled, s.pingAfter + s.pingTimeout + milliseconds(500));
    EXPECT_EQ(Ending::Kind::ConnectionLost, record.ends[0].kind);
    // A cut connection ends with the same kind, so the text is what shows that the ping noticed
    // the stall.
    EXPECT_NE(std::string::npos, record.ends[0].text.find("ping")) << record.ends[0].text;
    // The client reconnects by itself, but its second login needs a relay that passes data again.
    relay.resume();
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return record.online == 2 || record.stopped; }));
    logout(testling, record);
}

TEST_F(Faults, RefusedConnectionsAreRetriedWithBackoff) {
    // Set before the client starts, so that its very first connection is already among the refused
    // ones.
    relay.refuseNext(3);
    Client::Settings s = throughRelay("refuse");
    Client testling(io, s);
    Record record(testling);
    testling.start();
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return record.online == 1 || record.stopped; }));
    // One try per wait, no storm: the three refused, then the one that logged in.
    ASSERT_EQ(4u, relay.accepted().size());
    ASSERT_EQ(3u, record.waits.size());
    // Gap i runs from connection i - 1 to connection i at the relay and contains wait i - 1. The
    // relay sees a connection before the client learns that it failed, so the gap cannot be
    // shorter than the wait. At most it is the 800 ms maximum plus 500 ms of slack.
    for (std::size_t i = 1; i < 4; ++i) {
        const auto gap = relay.accepted()[i] - relay.accepted()[i - 1];
        EXPECT_GE(gap, record.waits[i - 1].wait);
        EXPECT_LE(gap, s.reconnectMaximum + milliseconds(500));
    }
    logout(testling, record);
}

#ifdef CORVANE_BOT_PROGRAM
// The example bot, run as a program: found through SRV, it echoes a chat
// message, and ends cleanly on SIGTERM.
TEST_F(Transport, BotAnswersAndEndsOnSigterm) {
    const std::string bot = server().jid("alice") + "/bot";
    // The Dnsmasq started here serves both programs: the bot gets its address as an argument, the
    // peer through these settings. The login is changed to bob further down.
    Client::Settings s = settings("bob", {srv("xmpp-client", serverName, clientPort(), 0), serverAddress});
    const std::vector<std::string> args = {CORVANE_BOT_PROGRAM, "--dns-server",  s.dns.servers[0],
                                           "--ca-file",         server().caFile, bot};
    // putenv keeps the pointer and makes no copy, so the string has to stay alive until execv has
    // replaced the child.
    const std::string password = "CORVANE_PASSWORD=" + server().password("alice");
    const pid_t pid = ::fork();
    // The child must not go on with the rest of the test. If execv fails, _exit ends it without
    // running the exit handlers copied from the parent, and the code 127 fails the status check at
    // the end.
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::putenv(const_cast<char*>(password.c_str()));
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    s.connection.setAddress(server().jid("bob") + "/asio");
    s.connection.password = server().password("bob");
    Client peer(io, s);
    Record record(peer);
    std::string answer;
    // What is sent before the bot is online comes back as an error.
    peer.connection().session().sigMessage.connect([&](const corvane::Message& m) {
        if (m.getType() == corvane::Message::Chat) answer = m.getBody();
    });
    peer.start();
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return record.online == 1 || record.stopped; }));
    // Until the bot is online, what is sent to it does not reach it.
    boost::asio::steady_timer again(io);
    // Sends the message and repeats it every 300 ms until an answer is there. It is a
    // std::function so that the timer's handler can call it again, and it is captured by
    // reference, so it has to outlive the timer's last handler.
    std::function<void()> ask = [&] {
        peer.connection().session() << corvane::Message(bot, "hi", corvane::Message::Chat, false);
        again.expires_after(milliseconds(300));
        again.async_wait([&](const boost::system::error_code& error) {
            if (!error && answer.empty()) ask();
        });
    };
    ask();
    // Kept in a variable and checked later, so that the bot is still signalled and collected when
    // no answer came. An ASSERT here would leave it running after the test.
    const bool answered = asiotest::runUntil(io, [&] { return !answer.empty(); });
    // The cancelled handler still runs, with an error, when logout() runs the loop below; its
    // check of error keeps it from asking again.
    again.cancel();
    ::kill(pid, SIGTERM);
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(answered);
    EXPECT_EQ("echo: hi", answer);
    // A bot that the signal simply killed would fail WIFEXITED, so this passes only if it handled
    // SIGTERM and exited with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    logout(peer, record);
}
#endif

}  // namespace
