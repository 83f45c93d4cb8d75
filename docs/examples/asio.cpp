// A client on the Boost.Asio transport: found through SRV, kept alive,
// reconnected by itself, stopped cleanly on SIGINT or SIGTERM.
//
//   CORVANE_PASSWORD=secret asio juliet@example.org [NAME-SERVER:PORT]

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <corvane/corvane.h>
#include <corvane_asio/corvane_asio.h>

namespace {

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "asio/client.inc"

}  // namespace

int main(int argc, char** argv) {
    const char* password = std::getenv("CORVANE_PASSWORD");
    if (argc < 2 || argc > 3 || password == nullptr) {
        std::cerr << "usage: CORVANE_PASSWORD=... asio user@domain [name-server:port]\n";
        return 2;
    }
    return stayOnline(argv[1], password, argc == 3 ? argv[2] : "");
}
