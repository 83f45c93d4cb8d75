// The shipped TLS layer between a socket and a session.

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include <corvane/Session.h>
#include <corvane/TlsClient.h>

namespace {

bool sendAll(int fd, const char* data, std::size_t len) {
    while (len > 0) {
        ssize_t sent = ::send(fd, data, len, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        len -= static_cast<std::size_t>(sent);
    }
    return true;
}

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "tls/options.inc"

#include "tls/route.inc"

}  // namespace

int main() {
    corvane::Session session;
    Route route(session, -1, "example.org", "");
    route.layer().sigConnected.connect([&route] { std::cout << "TLS up: " << route.layer().getProtocol() << '\n'; });
    return route.layer().getState() == corvane::TlsClient::Idle ? 0 : 1;
}
