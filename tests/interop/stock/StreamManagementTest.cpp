// Stream management against a server with its packaged settings: a session
// whose connection breaks resumes its stream on a new connection, after
// authentication alone, and what was sent to it meanwhile arrives once.

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <corvane/Connection.h>
#include <corvane/Message.h>
#include <corvane/Presence.h>
#include <corvane/Session.h>

#include "support/Peer.h"
#include "support/Server.h"
#include "support/Socket.h"
#include "support/Trace.h"

namespace interop {
namespace {

using corvane::Session;
using corvane::StreamManagement;

// One connection object over one TCP connection after another: each start()
// goes over a new socket with a new TLS layer, around the same session.
class Roamer : public sigc::trackable {
public:
    explicit Roamer(const std::string& userName)
        : connection(settingsOf(userName)),
          session(connection.session()),
          user(userName),
          trace(std::cerr, std::getenv("INTEROP_TRACE") != nullptr) {
        connection.sigToNetwork.connect([this](const char* data, std::size_t len) {
            outgoing.append(data, len);
            if (!lossy) flush();
        });
        session.sigTransmitXML.connect([this](const char* text) { trace.sent(text); });
        session.sigReceiveXML.connect(
            [this](const char* text) { trace.received(text, static_cast<long>(std::strlen(text))); });
        session.sigConnected.connect([this](const orlix::Element&) { ++logins; });
        session.sigStreamManagement.connect([this](StreamManagement::Outcome outcome) { outcomes.push_back(outcome); });
        session.sigMessage.connect([this](const corvane::Message& message) { bodies.push_back(message.getBody()); });
        session.sigUnacknowledged.connect([this](const std::vector<std::string>& stanzas) {
            handedBack.insert(handedBack.end(), stanzas.begin(), stanzas.end());
        });
    }

    void connect() {
        socket = std::make_unique<example::Socket>("127.0.0.1", server().port);
        connection.start();
    }
    // The connection breaks without a word to the server; what was on its
    // way is lost.
    void cut() {
        outgoing.clear();
        socket.reset();
        connection.transportClosed("cut by the test");
    }
    // From now on the connection is cut, and at once made again, after a
    // random number of reads and writes of the live stream (between 1 and
    // maxSpan) each time:
    // the bytes of the read or write it cuts are lost.
    void cutAtRandom(std::mt19937& chance, int maxSpan) {
        lossy = true;
        random = &chance;
        span = maxSpan;
        arm();
    }
    void stopCutting() {
        lossy = false;
        flush();
    }
    // Writes what the connection has emitted (in a lossy link, once per turn).
    void flush() {
        if (outgoing.empty() || !isOpen()) return;
        if (lossy && due()) return;
        socket->send(outgoing.data(), outgoing.size());
        outgoing.clear();
    }
    bool isOpen() const { return socket && socket->isOpen(); }
    int descriptor() const { return socket->descriptor(); }
    void readable() {
        char buffer[16384];
        const long got = socket->receive(buffer, sizeof buffer);
        if (got <= 0)
            connection.transportClosed();
        else if (!lossy || !due())
            connection.push(buffer, static_cast<std::size_t>(got));
    }
    bool has(StreamManagement::Outcome outcome) const {
        for (StreamManagement::Outcome seen : outcomes)
            if (seen == outcome) return true;
        return false;
    }
    std::string jid() const { return server().jid(user) + "/roaming"; }

    corvane::Connection connection;
    corvane::Session& session;
    int logins = 0;
    std::vector<StreamManagement::Outcome> outcomes;
    std::vector<std::string> bodies;
    std::vector<std::string> handedBack;
    int cuts = 0;

private:
    void arm() { untilCut = std::uniform_int_distribution<int>(1, span)(*random); }
    // Counts one read or write of the live stream down (a login is not cut,
    // so that one always completes); at zero the link is cut and made again.
    bool due() {
        if (session.getConnState() != Session::Connected || --untilCut > 0) return false;
        ++cuts;
        cut();
        arm();
        connect();
        return true;
    }

    static corvane::Connection::Settings settingsOf(const std::string& user) {
        corvane::Connection::Settings settings;
        settings.user = user;
        settings.domain = server().host;
        settings.resource = "roaming";
        settings.password = server().password(user);
        settings.caFile = server().caFile;
        return settings;
    }

    std::string user;
    example::Trace trace;
    std::unique_ptr<example::Socket> socket;
    std::string outgoing;
    bool lossy = false;
    std::mt19937* random = nullptr;
    int span = 0;
    int untilCut = 0;
};

// Moves bytes for the roamer and the client until the condition holds; a
// bound against a server that never answers.
bool pump(Roamer& roamer, Client& client, const std::function<bool()>& condition, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        roamer.flush();
        std::vector<pollfd> fds;
        if (roamer.isOpen()) fds.push_back(pollfd{roamer.descriptor(), POLLIN, 0});
        if (client.isOpen()) fds.push_back(pollfd{client.descriptor(), POLLIN, 0});
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (fds.empty() || left.count() <= 0) return condition();
        // A short wait, so that a condition that sends more is asked often.
        const int wait = static_cast<int>(std::min<long>(left.count(), 20));
        if (::poll(fds.data(), fds.size(), wait) < 0) return false;
        for (const pollfd& fd : fds) {
            if (!fd.revents) continue;
            if (roamer.isOpen() && fd.fd == roamer.descriptor())
                roamer.readable();
            else if (client.isOpen() && fd.fd == client.descriptor())
                client.readable();
        }
    }
    return true;
}

int count(const std::vector<std::string>& texts, const std::string& text) {
    int n = 0;
    for (const std::string& each : texts) n += each == text;
    return n;
}

void available(Session& session) {
    session << corvane::Presence("", corvane::Presence::Available, corvane::Presence::Online, "", "0");
}

TEST(StreamManagement, ALostStreamIsResumedAndNothingIsLostOrRepeated) {
    Roamer alice("alice");
    Client bob("bob", corvane::Connection::Tls::StartTls, server().caFile);
    alice.connect();
    bob.login(Session::Sasl);
    ASSERT_TRUE(pump(alice, bob, [&] { return alice.has(StreamManagement::Outcome::Enabled) && bob.connected; }));
    ASSERT_TRUE(alice.session.getStreamManagementState().canResume());
    available(alice.session);
    available(bob.session);
    alice.session << corvane::Message(bob.jid(), "before the cut", corvane::Message::Chat, false);
    ASSERT_TRUE(pump(alice, bob, [&] { return !bob.messages.empty(); }));

    // Sent just before the cut: the server may or may not have read it.
    alice.session << corvane::Message(bob.jid(), "at the cut", corvane::Message::Chat, false);
    alice.cut();
    bob.session << corvane::Message(alice.jid(), "while away", corvane::Message::Chat, false);
    // Time for the server to see the connection gone and to take that.
    pump(
        alice, bob, [] { return false; }, 1);

    alice.connect();
    ASSERT_TRUE(pump(alice, bob, [&] {
        return alice.has(StreamManagement::Outcome::Resumed) || alice.has(StreamManagement::Outcome::ResumeFailed);
    }));
    EXPECT_TRUE(alice.has(StreamManagement::Outcome::Resumed));
    EXPECT_EQ(Session::Connected, alice.session.getConnState());
    EXPECT_EQ(1, alice.logins) << "a resumed stream is not logged in again";
    ASSERT_TRUE(pump(alice, bob, [&] { return count(alice.bodies, "while away") && bob.messages.size() >= 2; }));

    alice.session << corvane::Message(bob.jid(), "after", corvane::Message::Chat, false);
    ASSERT_TRUE(pump(alice, bob, [&] { return bob.messages.size() >= 3; }));
    // Time for a duplicate to arrive, if one were sent.
    pump(
        alice, bob, [] { return false; }, 1);
    std::vector<std::string> atBob;
    for (const ReceivedMessage& message : bob.messages) atBob.push_back(message.body);
    EXPECT_EQ(1, count(atBob, "before the cut"));
    EXPECT_EQ(1, count(atBob, "at the cut"));
    EXPECT_EQ(1, count(atBob, "after"));
    EXPECT_EQ(1, count(alice.bodies, "while away"));
    EXPECT_TRUE(alice.handedBack.empty());
    bob.logout();
    alice.session.disconnect();
}

// The resumption state saved as text by one session and restored into a
// new one, as a restarted process would: the new session resumes the stream
// and gets what was sent to the old one meanwhile.
TEST(StreamManagement, ASavedStateResumesInANewSession) {
    Client bob("bob", corvane::Connection::Tls::StartTls, server().caFile);
    bob.login(Session::Sasl);
    std::string saved;
    std::string aliceJid;
    {
        Roamer before("alice");
        before.connect();
        ASSERT_TRUE(pump(before, bob, [&] { return before.has(StreamManagement::Outcome::Enabled) && bob.connected; }));
        available(before.session);
        pump(
            before, bob, [] { return false; }, 1);
        before.cut();
        saved = before.session.getStreamManagementState().save();
        aliceJid = before.jid();
    }
    bob.session << corvane::Message(aliceJid, "for the next process", corvane::Message::Chat, false);

    Roamer after("alice");
    StreamManagement::State restored;
    ASSERT_TRUE(restored.restore(saved));
    ASSERT_TRUE(after.session.setStreamManagementState(restored));
    after.connect();
    ASSERT_TRUE(pump(after, bob, [&] { return count(after.bodies, "for the next process") > 0; }));
    EXPECT_TRUE(after.has(StreamManagement::Outcome::Resumed));
    EXPECT_EQ(0, after.logins) << "resumed, not logged in again";
    EXPECT_EQ(Session::Connected, after.session.getConnState());
    bob.logout();
    after.session.disconnect();
}

// Numbered messages both ways while the roaming side's link is cut at random
// points (seeded; the seed is printed, INTEROP_SM_SEED replays one), each
// cut resumed: every message arrives exactly once.
TEST(StreamManagement, ExactlyOnceBothWaysOverRandomCuts) {
    const char* given = std::getenv("INTEROP_SM_SEED");
    const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device()();
    std::printf("stream management: seed %u\n", seed);
    std::mt19937 chance(seed);
    const int total = 1000;
    const int minimumCuts = 20;

    Roamer carol("carol");
    Client dave("dave", corvane::Connection::Tls::StartTls, server().caFile);
    carol.connect();
    dave.login(Session::Sasl);
    ASSERT_TRUE(pump(carol, dave, [&] { return carol.has(StreamManagement::Outcome::Enabled) && dave.connected; }));
    available(carol.session);
    available(dave.session);
    ASSERT_TRUE(pump(
                    carol, dave, [&] { return false; }, 1) ||
                true);
    carol.cutAtRandom(chance, 8);

    int fromCarol = 0, fromDave = 0;
    const auto sendSome = [&] {
        // Carol sends only on a live stream; Dave keeps no more than a few
        // hundred on their way, within what the server keeps for a lost stream.
        for (int i = 0; i < 10 && fromCarol < total && carol.session.getConnState() == Session::Connected; ++i)
            carol.session << corvane::Message(dave.jid(), "c" + std::to_string(fromCarol++), corvane::Message::Chat,
                                              false);
        for (int i = 0; i < 10 && fromDave < total && fromDave - static_cast<int>(carol.bodies.size()) < 200; ++i)
            dave.session << corvane::Message(carol.jid(), "d" + std::to_string(fromDave++), corvane::Message::Chat,
                                             false);
        if (fromCarol == total && fromDave == total) carol.stopCutting();
        return fromCarol == total && fromDave == total && carol.session.getConnState() == Session::Connected &&
               carol.bodies.size() >= total && dave.messages.size() >= total;
    };
    const bool finished = pump(carol, dave, sendSome, 240);
    carol.stopCutting();
    // Time for what is still on its way, and for a duplicate, were one sent.
    pump(
        carol, dave, [] { return false; }, 2);

    std::vector<std::string> atDave;
    for (const ReceivedMessage& message : dave.messages) atDave.push_back(message.body);
    int lost = 0, duplicated = 0;
    for (int n = 0; n < total; ++n) {
        for (int times : {count(atDave, "c" + std::to_string(n)), count(carol.bodies, "d" + std::to_string(n))}) {
            lost += times == 0;
            duplicated += times > 1 ? times - 1 : 0;
        }
    }
    std::printf("stream management: %s: %d messages each way over %d cuts: %d lost, %d duplicated\n",
                server().name.c_str(), total, carol.cuts, lost, duplicated);
    EXPECT_TRUE(finished) << fromCarol << " and " << fromDave << " sent, " << atDave.size() << " and "
                          << carol.bodies.size() << " received";
    EXPECT_GE(carol.cuts, minimumCuts);
    EXPECT_EQ(0, lost);
    EXPECT_EQ(0, duplicated);
    EXPECT_FALSE(carol.has(StreamManagement::Outcome::ResumeFailed));
    EXPECT_TRUE(carol.handedBack.empty());
    EXPECT_EQ(1, carol.logins) << "every cut resumed";
    dave.logout();
    carol.session.disconnect();
}

// The server forgets the lost stream (another login takes its resource over,
// as a restarted server would have forgotten it): resumption fails, and every
// message either arrived or was handed back to its sender; none is lost unseen.
TEST(StreamManagement, NoResumptionPossibleHandsBackWhatMayNotHaveArrived) {
    const int total = 200;
    Roamer carol("carol");
    Client dave("dave", corvane::Connection::Tls::StartTls, server().caFile);
    carol.connect();
    dave.login(Session::Sasl);
    ASSERT_TRUE(pump(carol, dave, [&] { return carol.has(StreamManagement::Outcome::Enabled) && dave.connected; }));
    available(dave.session);
    pump(
        carol, dave, [] { return false; }, 1);
    // Sent in one burst and cut at once: most are still unacknowledged.
    for (int n = 0; n < total; ++n)
        carol.session << corvane::Message(dave.jid(), "c" + std::to_string(n), corvane::Message::Chat, false);
    carol.cut();
    {
        Client usurper("carol", corvane::Connection::Tls::StartTls, server().caFile, "roaming");
        usurper.login(Session::Sasl);
        ASSERT_TRUE(runUntil({&usurper, &dave}, [&] { return usurper.connected; }));
        usurper.logout();
    }
    carol.connect();
    ASSERT_TRUE(pump(carol, dave, [&] { return carol.logins == 2; }));
    EXPECT_TRUE(carol.has(StreamManagement::Outcome::ResumeFailed));
    pump(
        carol, dave, [] { return false; }, 1);

    std::vector<std::string> atDave;
    for (const ReceivedMessage& message : dave.messages) atDave.push_back(message.body);
    std::vector<std::string> handedBackBodies;
    for (const std::string& stanza : carol.handedBack) {
        const std::size_t open = stanza.find("<body>"), close = stanza.find("</body>");
        if (open != std::string::npos && close != std::string::npos)
            handedBackBodies.push_back(stanza.substr(open + 6, close - open - 6));
    }
    int lost = 0;
    for (int n = 0; n < total; ++n) {
        const std::string body = "c" + std::to_string(n);
        lost += count(atDave, body) == 0 && count(handedBackBodies, body) == 0;
    }
    std::printf("stream management: %s: %d messages over a stream the server forgot: %d lost, %zu handed back\n",
                server().name.c_str(), total, lost, handedBackBodies.size());
    EXPECT_EQ(0, lost);
    dave.logout();
    carol.session.disconnect();
}

}  // namespace
}  // namespace interop
