/*
 * Drives test connections from a single thread: runUntil() polls the sockets of several peers and
 * calls readable() on those with something to report, which passes the bytes to push() or the end
 * of the connection to closed(). Client and Component put a session on top, whose output goes back
 * through send(). The session's signals fill plain fields, which a condition given to runUntil()
 * can test.
 */
#include "Peer.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

#include <poll.h>

#include "Server.h"

namespace interop {

using corvane::Presence;

// The trace is on whenever INTEROP_TRACE is set, even to nothing, as only its presence is tested.
Peer::Peer(const std::string& port)
    : socket("127.0.0.1", port), trace(std::cerr, std::getenv("INTEROP_TRACE") != nullptr) {}

void Peer::readable() {
    char buffer[4096];
    long n = 0;
    try {
        n = socket.receive(buffer, sizeof buffer);
    } catch (const std::exception&) {
        socket.close();  // a reset counts as the server closing the connection
    }
    if (n > 0)
        push(buffer, n);
    else if (!socket.isOpen())
        closed();
}

// On a closed socket the data is dropped silently. A failed send runs closed() before returning,
// so callers must expect that in the middle of their own call.
void Peer::send(const char* data, std::size_t len) {
    if (!socket.isOpen()) return;
    try {
        socket.send(data, len);
    } catch (const std::exception&) {
        socket.close();
        closed();
    }
}

bool runUntil(std::initializer_list<Peer*> peers, const std::function<bool()>& condition, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        // Built anew at each turn, because a peer may have closed during the last one; open[i]
        // stays the owner of fds[i].
        std::vector<pollfd> fds;
        std::vector<Peer*> open;
        for (Peer* peer : peers) {
            if (peer->isOpen()) {
                fds.push_back(pollfd{peer->descriptor(), POLLIN, 0});
                open.push_back(peer);
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Leaving here also keeps a negative timeout from poll(), which would take it as a wait
        // without end.
        if (open.empty() || left.count() <= 0) return condition();
        int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return false;
        // After an interrupted poll() ready is -1, so nothing is read and the next turn waits for
        // the time left. Hang-ups and errors count as well as data, so readable() gets to see the
        // connection end.
        for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i)
            if (fds[i].revents != 0) open[i]->readable();
    }
    return true;
}

// The handlers capture this, so the client must stay at the address where it was built. The
// password is left out here and comes with login().
Client::Client(const std::string& userName, corvane::Connection::Tls tls, const std::string& caFile,
               const std::string& resourceName, const std::string& port)
    : Peer(port),
      connection(corvane::Connection::Settings{}),
      session(connection.session()),
      user(userName),
      host(server().host),
      resource(resourceName) {
    corvane::Connection::Settings settings;
    settings.user = user;
    settings.domain = host;
    settings.resource = resource;
    settings.tls = tls;
    settings.caFile = caFile;
    connection.setSettings(settings);
    connection.sigToNetwork.connect([this](const char* data, std::size_t len) { send(data, len); });
    connection.sigEnded.connect([this](const corvane::Ending& ending) { ends.push_back(ending); });
    // The XML, never the TLS records.
    session.sigTransmitXML.connect([this](const char* text) { trace.sent(text); });
    session.sigReceiveXML.connect(
        [this](const char* text) { trace.received(text, static_cast<long>(std::strlen(text))); });
    session.sigConnected.connect([this](const orlix::Element&) { connected = true; });
    session.sigRoster.connect([this](const orlix::Element&) { rosterReceived = true; });
    session.sigAuthError.connect([this](int code, const char* text) { authErrors.emplace_back(code, text); });
    session.sigMessage.connect([this](const corvane::Message& message) {
        messages.push_back(ReceivedMessage{message.getFrom(), message.getBody()});
    });
    session.sigPresenceRequest.connect(sigc::mem_fun(*this, &Client::onPresenceRequest));
}

void Client::login(corvane::Session::AuthType authType, const std::string& password, bool createAccount) {
    // Starts from the current settings, so the user, domain, resource and TLS choice of the
    // constructor are kept.
    corvane::Connection::Settings settings = connection.settings();
    settings.login = authType;
    settings.password = password;
    settings.registerAccount = createAccount;
    connection.setSettings(settings);
    // Cleared before start(), so that an ending reported while starting is kept.
    ends.clear();
    connection.start();
}

void Client::login(corvane::Session::AuthType authType) { login(authType, server().password(user)); }

void Client::logout() {
    // Read before stop(), which may change the state; without an open stream there is no closing
    // to wait for.
    const bool streamOpen = session.getConnState() != corvane::Session::Disconnected;
    connection.stop();
    if (streamOpen) {
        runUntil(
            {this}, [this] { return !isOpen(); }, 5);
    }
    // Closes our side even if the server has not done so within the 5 seconds.
    socket.close();
    std::this_thread::sleep_for(std::chrono::seconds(server().logoutPause));
}

// A request is recorded even when it is not accepted; other presence types are ignored.
void Client::onPresenceRequest(const Presence& presence) {
    if (presence.getType() != Presence::Subscribe) return;
    subscriptionRequests.push_back(presence.getFrom());
    if (accepting) session << Presence(presence.getFrom(), Presence::Subscribed, Presence::Invalid, "", "0");
}

// The handlers are connected before connect(), as text the session transmits during that call
// would otherwise reach no socket.
Component::Component(const std::string& name, const std::string& secret) : Peer(server().componentPort) {
    session.sigTransmitXML.connect([this](const char* text) { sendText(text); });
    session.sigConnected.connect([this] { connected = true; });
    session.connect("127.0.0.1", name, secret);
}

void Component::sendText(const char* text) {
    trace.sent(text);
    send(text, std::strlen(text));
}

}  // namespace interop
