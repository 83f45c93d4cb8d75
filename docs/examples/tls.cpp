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

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "tls/options.inc"

#include "tls/send.inc"

#include "tls/route.inc"

#include "tls/login.inc"

}  // namespace

// Compiled, not run: a program of its own connects the socket first.
int main(int argc, char** argv) {
    if (argc != 5) return 2;
    return logIn(-1, argv[1], argv[2], argv[3], argv[4]);
}
