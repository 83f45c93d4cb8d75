#include "Client.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include <poll.h>
#include <unistd.h>

namespace example {

using corvane::Session;

Client::Client(const ClientOptions& options, const std::string& password)
    : options(options),
      connection(options.host.empty() ? options.server : options.host, options.port),
      trace(std::cerr, options.trace) {
    if (!options.commandFile.empty()) {
        std::ifstream file(options.commandFile);
        if (!file) {
            throw std::runtime_error("cannot read the commands in " + options.commandFile);
        }
        for (std::string line; std::getline(file, line);) {
            commands.push_back(line);
        }
        inputEnded = true;
    }

    session.sigTransmitXML.connect(sigc::mem_fun(*this, &Client::onTransmit));
    session.sigConnected.connect(sigc::mem_fun(*this, &Client::onConnected));
    session.sigAuthError.connect(sigc::mem_fun(*this, &Client::onAuthError));
    session.sigParserError.connect(sigc::mem_fun(*this, &Client::onParserError));
    session.sigDisconnected.connect(sigc::mem_fun(*this, &Client::onDisconnected));
    session.sigRoster.connect(sigc::mem_fun(*this, &Client::onRoster));
    session.sigMessage.connect(sigc::mem_fun(*this, &Client::onMessage));
    session.sigPresence.connect(sigc::mem_fun(*this, &Client::onPresence));
    session.sigPresenceRequest.connect(sigc::mem_fun(*this, &Client::onPresenceRequest));
    session.sigUnsubscribed.connect(sigc::mem_fun(*this, &Client::onUnsubscribed));
    session.sigVersionRequest.connect(sigc::mem_fun(*this, &Client::onVersionRequest));
    session.roster().sigItemAdded.connect(sigc::mem_fun(*this, &Client::onItemAdded));
    session.roster().sigItemChanged.connect(sigc::mem_fun(*this, &Client::onItemChanged));
    session.roster().sigItemRemoving.connect(sigc::mem_fun(*this, &Client::onItemRemoving));

    waitFor(Wait::Login, "", options.timeoutSeconds);
    session.connect(options.server, options.authType, options.user, options.resource, password,
                    options.registerFirst, true);
}

int Client::run() {
    while (!finished) {
        runCommands();
        if (finished) {
            break;
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (connection.isOpen()) {
            fds[count++] = pollfd{connection.descriptor(), POLLIN, 0};
        }
        bool readsInput = !inputEnded && !quitting;
        if (readsInput) {
            fds[count++] = pollfd{STDIN_FILENO, POLLIN, 0};
        }
        int ready = ::poll(fds, count, pollTimeout());
        if (ready < 0 && errno != EINTR) {
            fail(std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        if (ready > 0 && connection.isOpen() && fds[0].revents != 0) {
            receive();
        }
        if (ready > 0 && readsInput && fds[count - 1].revents != 0) {
            readInput();
        }
        checkDeadline();
    }
    if (loggedIn) {
        std::cout << "* logged out" << std::endl;
    }
    return status;
}

void Client::receive() {
    char buffer[4096];
    long n;
    try {
        n = connection.receive(buffer, sizeof buffer);
    } catch (const std::exception& e) {
        fail(e.what());
        finished = true;
        return;
    }
    if (n == 0) {
        if (!quitting) {
            fail("the server closed the connection");
        }
        finished = true;
        return;
    }
    trace.received(buffer, n);
    session.push(buffer, n);
}

void Client::readInput() {
    char buffer[1024];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        if (!partialLine.empty()) {
            commands.push_back(partialLine);
            partialLine.clear();
        }
        inputEnded = true;
        return;
    }
    partialLine.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = partialLine.find('\n')) != std::string::npos) {
        commands.push_back(partialLine.substr(0, end));
        partialLine.erase(0, end + 1);
    }
}

void Client::waitFor(Wait what, const std::string& jid, int seconds) {
    wait = what;
    waitJID = jid;
    deadline = Clock::now() + std::chrono::seconds(seconds);
}

bool Client::waitIsOver() {
    switch (wait) {
        case Wait::Nothing:
            return true;
        case Wait::Online:
            return session.presenceDB().available(waitJID);
        case Wait::Message:
        case Wait::Request: {
            Addresses& seen = wait == Wait::Message ? unreadMessages : requests;
            auto found = seen.find(waitJID);
            if (found == seen.end()) {
                return false;
            }
            seen.erase(found);
            return true;
        }
        case Wait::Subscribed: {
            if (!session.roster().containsJID(waitJID)) {
                return false;
            }
            auto s = session.roster()[waitJID].getSubsType();
            return s == corvane::Roster::To || s == corvane::Roster::Both;
        }
        case Wait::Login:
        case Wait::Roster:
        case Wait::Answer:
        case Wait::Pause:
        case Wait::Logout:
            return false;  // ended by the event itself or by the clock
    }
    return false;
}

int Client::pollTimeout() const {
    if (wait == Wait::Nothing) {
        return -1;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

void Client::checkDeadline() {
    if (wait == Wait::Nothing || Clock::now() < deadline) {
        return;
    }
    switch (wait) {
        case Wait::Pause:
            wait = Wait::Nothing;
            break;
        case Wait::Logout:
            finished = true;
            break;
        case Wait::Login:
            fail("no login after " + std::to_string(options.timeoutSeconds) + " seconds");
            break;
        case Wait::Roster:
            fail("the server sent no roster");
            break;
        case Wait::Online:
            fail("timed out waiting for " + waitJID + " to come online");
            break;
        case Wait::Message:
            fail("timed out waiting for a message from " + waitJID);
            break;
        case Wait::Request:
            fail("timed out waiting for a request from " + waitJID);
            break;
        case Wait::Subscribed:
            fail("timed out waiting for " + waitJID + " to allow our subscription");
            break;
        case Wait::Answer:
            fail("timed out waiting for an answer from " + waitJID);
            break;
        case Wait::Nothing:
            break;
    }
}

void Client::fail(const std::string& message) {
    std::cerr << "corvane-client: " << message << std::endl;
    status = 1;
    quit();
}

void Client::quit() {
    if (quitting) {
        return;
    }
    quitting = true;
    commands.clear();
    if (session.getConnState() == Session::Disconnected || !connection.isOpen()) {
        finished = true;
        return;
    }
    // Close our stream and give the server a moment to close its own.
    session.disconnect();
    waitFor(Wait::Logout, "", 3);
}

// --- events from the session --------------------------------------------------

void Client::onTransmit(const char* text) {
    trace.sent(text);
    try {
        connection.send(text);
    } catch (const std::exception& e) {
        // The text is lost; stop here rather than go on out of step.
        std::cerr << "corvane-client: " << e.what() << std::endl;
        status = 1;
        quitting = true;
        finished = true;
        connection.close();
    }
}

void Client::onConnected(const orlix::Element&) {
    if (options.registerFirst) {
        std::cout << "* registered the account " << options.user << '@' << options.server << std::endl;
    }
    std::cout << "* logged in as " << session.getLocalJID() << std::endl;
    loggedIn = true;
    session << corvane::Presence("", corvane::Presence::Available, corvane::Presence::Online, "", "0");
    // Commands wait for the roster, so that they see the contacts.
    waitFor(Wait::Roster, "", options.timeoutSeconds);
}

void Client::onRoster(const orlix::Element&) {
    if (wait == Wait::Roster) {
        std::cout << "* " << session.roster().size()
                  << (session.roster().size() == 1 ? " contact" : " contacts") << " in the roster"
                  << std::endl;
        wait = Wait::Nothing;
    }
}

void Client::onAuthError(int code, const char* text) {
    std::string message = options.registerFirst ? "registration or login refused" : "login refused";
    if (code > 0) {
        message += " (error " + std::to_string(code) + ")";
    }
    if (*text != '\0') {
        message += std::string(": ") + text;
    }
    fail(message);
}

void Client::onParserError(int code, const std::string& message) {
    fail("the server sent malformed XML (" + std::to_string(code) + ": " + message + ")");
}

void Client::onDisconnected() {
    if (quitting) {
        connection.close();
        finished = true;
    } else {
        fail("the server closed the stream");
    }
}

}  // namespace example
