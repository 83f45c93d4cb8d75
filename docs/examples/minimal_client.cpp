// A complete client over a TCP socket: logs in to a server, announces its
// presence, sends one message and prints every message that arrives until the
// server closes the stream.
//
//   minimal_client example.org juliet secret romeo@example.org

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include <corvane/corvane.h>

namespace {

//! [socket]
// The whole text or nothing: a short write is continued, an interrupted one
// repeated.
bool sendAll(int fd, const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t sent = ::send(fd, text, left, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        text += sent;
        left -= static_cast<std::size_t>(sent);
    }
    return true;
}

int openConnection(const std::string& host, const char* port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port, &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}
//! [socket]

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: minimal_client server user password recipient\n";
        return 2;
    }
    const std::string server = argv[1], user = argv[2], password = argv[3], recipient = argv[4];

    //! [client]
    int fd = openConnection(server, "5222");
    if (fd < 0) {
        std::cerr << "cannot connect to " << server << '\n';
        return 1;
    }

    corvane::Session session;
    bool running = true;

    // Every text the session emits goes out in the order it was emitted.
    session.sigTransmitXML.connect([&](const char* text) {
        if (!sendAll(fd, text)) running = false;
    });
    // Logged in (the roster request is on its way): say hello.
    session.sigConnected.connect([&](const orlix::Element&) {
        session << corvane::Presence("", corvane::Presence::Available, corvane::Presence::Online,
                                     "Online with corvane", "1");
        session << corvane::Message(recipient, "Hello from corvane", corvane::Message::Chat, false);
    });
    session.sigAuthError.connect([&](int code, const char* text) {
        std::cerr << "login failed (" << code << "): " << text << '\n';
        running = false;
    });
    session.sigMessage.connect([](const corvane::Message& message) {
        std::cout << message.getFrom() << ": " << message.getBody() << '\n';
    });
    session.sigParserError.connect([&](int, const std::string& message) {
        std::cerr << "broken stream: " << message << '\n';
        running = false;
    });
    session.sigDisconnected.connect([&] { running = false; });

    session.connect(server, corvane::Session::Automatic, user, "corvane", password, false, true);

    // Everything else happens inside push(), on this thread.
    char buffer[4096];
    while (running) {
        ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) break;
        session.push(buffer, received);
    }
    session.disconnect();
    ::close(fd);
    //! [client]
    return 0;
}
