// A server component (jabber:component:accept) that echoes every message.
//
//   CORVANE_COMPONENT_SECRET=secret component localhost 5347 echo.localhost

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <corvane/ComponentSession.h>
#include <corvane/Message.h>
#include <orlix/xpath/Query.h>

int main(int argc, char** argv) {
    // The secret comes from the environment: a command line can be read by
    // every user of the machine.
    const char* secret = std::getenv("CORVANE_COMPONENT_SECRET");
    if (argc != 4 || secret == nullptr) {
        std::cerr << "usage: CORVANE_COMPONENT_SECRET=... component host port component-name\n";
        return 2;
    }
    const std::string host = argv[1], name = argv[3];
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), argv[2], &hints, &found) != 0) return 1;
    int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    bool reachable = fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    if (!reachable) return 1;

        // The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "component/component.inc"
    ::close(fd);
    return 0;
}
