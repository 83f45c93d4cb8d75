// Stream management against a server with its packaged settings: a session
// whose connection breaks resumes its stream on a new connection, after
// authentication alone, and what was sent to it meanwhile arrives once.

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <corvane/Message.h>
#include <corvane/Presence.h>
#include <corvane/Session.h>
#include <corvane/Connection.h>

#include "support/Peer.h"
#include "support/Server.h"
#include "support/Socket.h"

namespace interop {
namespace {

using corvane::Session;
using corvane::StreamManagement;

// One session over one connection after another: each connection is a new
// TCP connection through the same corvane::Connection, which gives it a new
// TLS layer around the same session.
class Roamer : public sigc::trackable {
public:
    explicit Roamer(const std::string& userName) : connection(settingsFor(userName)), session(connection.session()) {
        connection.sigToNetwork.connect([this](const char* data, std::size_t len) {
            if (tcp && tcp->isOpen()) tcp->send(data, len);
        });
        session.sigConnected.connect([this](const orlix::Element&) { ++logins; });
        session.sigStreamManagement.connect([this](StreamManagement::Outcome outcome) { outcomes.push_back(outcome); });
        session.sigMessage.connect([this](const corvane::Message& message) { bodies.push_back(message.getBody()); });
        session.sigUnacknowledged.connect([this](const std::vector<std::string>& stanzas) {
            handedBack.insert(handedBack.end(), stanzas.begin(), stanzas.end());
        });
    }

    void connect() {
        tcp = std::make_unique<example::Socket>("127.0.0.1", server().port);
        connection.start();
    }
    // The connection breaks without a word to the server.
    void cut() {
        connection.transportClosed("cut by the test");
        tcp.reset();
    }
    bool isOpen() const { return tcp && tcp->isOpen(); }
    int descriptor() const { return tcp->descriptor(); }
    void readable() {
        char buffer[16384];
        const long got = tcp->receive(buffer, sizeof buffer);
        if (got > 0)
            connection.push(buffer, static_cast<std::size_t>(got));
        else
            connection.transportClosed();
    }
    bool has(StreamManagement::Outcome outcome) const {
        for (StreamManagement::Outcome seen : outcomes)
            if (seen == outcome) return true;
        return false;
    }
    std::string jid() const { return server().jid(connection.settings().user) + "/roaming"; }

    corvane::Connection connection;
    corvane::Session& session;
    int logins = 0;
    std::vector<StreamManagement::Outcome> outcomes;
    std::vector<std::string> bodies;
    std::vector<std::string> handedBack;

private:
    static corvane::Connection::Settings settingsFor(const std::string& userName) {
        corvane::Connection::Settings settings;
        settings.user = userName;
        settings.domain = server().host;
        settings.resource = "roaming";
        settings.password = server().password(userName);
        settings.caFile = server().caFile;
        return settings;
    }

    std::unique_ptr<example::Socket> tcp;
};

// Moves bytes for the roamer and the client until the condition holds; a
// bound against a server that never answers.
bool pump(Roamer& roamer, Client& client, const std::function<bool()>& condition, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        std::vector<pollfd> fds;
        if (roamer.isOpen()) fds.push_back(pollfd{roamer.descriptor(), POLLIN, 0});
        if (client.isOpen()) fds.push_back(pollfd{client.descriptor(), POLLIN, 0});
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (fds.empty() || left.count() <= 0) return condition();
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) return false;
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
    alice.connection.stop();
}

}  // namespace
}  // namespace interop
