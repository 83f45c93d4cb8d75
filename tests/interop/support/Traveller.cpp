/*
 * Drives clients that reconnect on their own, all in the single thread that calls travel(). Each
 * round of travel() lets look() deal with ended connections, ticks stream management, tests the
 * caller's condition and then polls the open sockets. Received bytes go from readable() into the
 * connection, and bytes to send come back through its signal to write(). The signal handlers set
 * up in the constructor record what happened and decide, through wentOnline and retryAt, how soon
 * look() may connect again.
 */
#include "Traveller.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <exception>
#include <vector>

#include <poll.h>

#include <corvane/Message.h>
#include <corvane/Presence.h>
#include <orlix/ElementStream.h>

#include "Server.h"

namespace interop {

namespace {

using Clock = std::chrono::steady_clock;

// After a connection that never got online (a server that is starting
// again, or one that refuses the login) the next waits this long, so that
// a client never hammers a server; after one that worked it goes at once.
constexpr auto retryPause = std::chrono::milliseconds(200);

corvane::Connection::Settings settingsFor(const std::string& user, const std::string& resource) {
    corvane::Connection::Settings settings;
    settings.user = user;
    settings.domain = server().host;
    settings.resource = resource;
    settings.password = server().password(user);
    settings.caFile = server().caFile;
    return settings;
}

}  // namespace

// Text that does not parse gives "" too, so a stanza handed back in an unexpected form still adds
// an entry to handedBackBodies instead of throwing out of the signal handler.
std::string bodyOf(const std::string& stanza) {
    try {
        std::unique_ptr<orlix::Element> element(orlix::ElementStream::parseAtOnce(stanza.c_str()));
        return corvane::Message(*element).getBody();
    } catch (const std::exception&) {
        return "";
    }
}

Traveller::Traveller(const std::string& userName, const std::string& resourceName, const std::string& serverPort)
    : connection(settingsFor(userName, resourceName)),
      session(connection.session()),
      port(serverPort),
      trace(std::cerr, std::getenv("INTEROP_TRACE") != nullptr) {
    session.sigTransmitXML.connect([this](const char* text) { trace.sent(text); });
    session.sigReceiveXML.connect(
        [this](const char* text) { trace.received(text, static_cast<long>(std::strlen(text))); });
    connection.sigToNetwork.connect(sigc::mem_fun(*this, &Traveller::write));
    connection.sigEnded.connect([this](const corvane::Ending& ending) {
        ends.push_back(ending);
        // Only a connection that never got online moves retryAt forward. After one that did,
        // retryAt still lies in the past and look() connects in its next round.
        if (!wentOnline) retryAt = Clock::now() + retryPause;
    });
    session.sigConnected.connect([this](const orlix::Element&) {
        ++logins;
        wentOnline = true;
        // A fresh login: the server knows nothing of the earlier presence.
        session << corvane::Presence("", corvane::Presence::Available, corvane::Presence::Online, "", "0");
    });
    session.sigStreamManagement.connect([this](corvane::StreamManagement::Outcome outcome) {
        outcomes.push_back(outcome);
        // A resumption does not count in logins and sends no presence, but the connection worked,
        // so its end must not cause a pause.
        if (outcome == corvane::StreamManagement::Outcome::Resumed) wentOnline = true;
    });
    session.sigMessage.connect([this](const corvane::Message& message) {
        if (!message.getBody().empty()) ++arrivals[message.getBody()];
    });
    session.sigUnacknowledged.connect([this](const std::vector<std::string>& stanzas) {
        for (const std::string& stanza : stanzas) handedBackBodies.push_back(bodyOf(stanza));
    });
}

std::string Traveller::jid() const {
    const corvane::Connection::Settings& settings = connection.settings();
    return settings.user + "@" + settings.domain + "/" + settings.resource;
}

void Traveller::start() { connect(); }

// A refused connection leaves tcp null and adds nothing to ends; look() tries again once retryAt
// has passed. The socket must exist before connection.start(), since write() drops whatever it is
// given without one.
void Traveller::connect() {
    try {
        tcp = std::make_unique<example::Socket>("127.0.0.1", port);
    } catch (const std::exception&) {
        tcp.reset();
        retryAt = Clock::now() + retryPause;
        return;
    }
    ++connections;
    wentOnline = false;
    connection.start();
}

void Traveller::logout() {
    // Cleared before stop(), so that look() does not take the end that follows as a reason to
    // connect again.
    reconnecting = false;
    connection.stop();
}

void Traveller::send(const std::string& to, const std::string& body) {
    session << corvane::Message(to, body, corvane::Message::Chat, false);
}

int Traveller::arrived(const std::string& body) const {
    const auto found = arrivals.find(body);
    return found == arrivals.end() ? 0 : found->second;
}

bool Traveller::has(corvane::StreamManagement::Outcome outcome) const {
    for (corvane::StreamManagement::Outcome seen : outcomes)
        if (seen == outcome) return true;
    return false;
}

void Traveller::write(const char* data, std::size_t len) {
    // Bytes for a socket that is already gone are dropped; look() reports the loss.
    if (!tcp || !tcp->isOpen()) return;
    try {
        tcp->send(data, len);
    } catch (const std::exception&) {
        // Told to the connection outside its emission (look()).
        tcp->close();
    }
}

void Traveller::readable() {
    char buffer[16384];
    long got = 0;
    try {
        // On an exception got stays 0, so nothing is pushed, and the closed socket is noticed by
        // look() in the next round.
        got = tcp->receive(buffer, sizeof buffer);
    } catch (const std::exception&) {
        tcp->close();  // a reset
    }
    if (got > 0) connection.push(buffer, static_cast<std::size_t>(got));
}

void Traveller::look(Clock::time_point now) {
    const bool socketGone = !tcp || !tcp->isOpen();
    // transportClosed() can end the connection, so isEnded() is asked again below and the same
    // call may already reconnect. Without a socket object, before start() or after a refused
    // connection, there is nothing to report.
    if (socketGone && !connection.isEnded() && tcp) connection.transportClosed("the connection broke");
    // After logout() or stayDown() this returns before our side closes the socket, which
    // loggedOut() relies on: it waits for the server to close.
    if (!connection.isEnded() || !reconnecting) return;
    if (!socketGone) tcp->close();
    if (now >= retryAt) connect();
}

bool Traveller::travel(std::initializer_list<Traveller*> travellers, const std::function<bool()>& done,
                       std::chrono::seconds most, const std::function<void()>& step) {
    const auto deadline = Clock::now() + most;
    for (;;) {
        const auto now = Clock::now();
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        for (Traveller* traveller : travellers) {
            traveller->look(now);
            traveller->session.streamManagementTick(millis);
        }
        if (step) step();
        // Looked at before the deadline, so a condition that comes true in the last round still
        // counts.
        if (done()) return true;
        if (now >= deadline) return false;
        std::vector<pollfd> fds;
        // Runs parallel to fds, so that index i means the same traveller in both; travellers
        // without an open socket are in neither. With none open, poll() just waits out its 50 ms.
        std::vector<Traveller*> open;
        for (Traveller* traveller : travellers) {
            if (!traveller->tcp || !traveller->tcp->isOpen()) continue;
            fds.push_back(pollfd{traveller->tcp->descriptor(), POLLIN, 0});
            open.push_back(traveller);
        }
        // Short, so that reconnections and acknowledgement requests come on time.
        if (::poll(fds.data(), fds.size(), 50) < 0 && errno != EINTR) return false;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents) open[i]->readable();
    }
}

}  // namespace interop
