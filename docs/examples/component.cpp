// A server component (jabber:component:accept) that echoes every message.

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include <corvane/ComponentSession.h>
#include <corvane/Message.h>
#include <orlix/xpath/Query.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: component host port component-name secret\n";
        return 2;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(argv[1], argv[2], &hints, &found) != 0) return 1;
    int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    bool reachable = fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    if (!reachable) return 1;

    //! [component]
    corvane::ComponentSession component;
    bool running = true;
    component.sigTransmitXML.connect([&](const char* text) {
        if (::send(fd, text, std::strlen(text), MSG_NOSIGNAL) < 0) running = false;  // short writes aside
    });
    component.sigConnected.connect([&] { std::cout << component.getComponentID() << " accepted\n"; });

    // Everything the server routes to the component arrives through path
    // queries; here every message is sent back to its sender.
    component.registerXPath("/message", [&component](const orlix::Element& stanza) {
        corvane::Message message(stanza);
        corvane::Message echo = message.replyTo(message.getBody());
        echo.setFrom(message.getTo());
        component << echo;
    });

    // Sends the stream header; the handshake follows the server's header.
    component.connect(argv[1], argv[3], argv[4]);

    char buffer[4096];
    while (running) {
        ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) break;
        component.push(buffer, static_cast<int>(received));
        if (component.getState() == corvane::ComponentSession::Disconnected) break;
    }
    if (component.getState() != corvane::ComponentSession::Disconnected) component.disconnect();
    //! [component]
    ::close(fd);
    return 0;
}
