// Stream management as an application takes part in it: settings, the
// clock, the stanzas handed back, and the state left to a later process.

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <corvane/corvane.h>

namespace {

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "stream_management/resend.inc"

#include "stream_management/restart.inc"

}  // namespace

// Compiled, not run: a program of its own connects a socket first.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    corvane::Connection::Settings settings;
    settings.setAddress("juliet@example.org/balcony");
    corvane::Connection connection(settings);
    StreamKeeper keeper(connection.session());
    takeOverStream(connection, argv[1]);
    connection.start();
    keeper.tick();
    leaveStream(connection, argv[1]);
    return 0;
}
