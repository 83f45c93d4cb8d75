// A traffic log that never shows a credential.

#include <iostream>
#include <ostream>

#include <corvane/Session.h>
#include <corvane/TraceMask.h>

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "logging/traffic.inc"

int main() {
    corvane::Session session;
    TrafficLog log(session, std::clog);
    log.newConnection();
    return 0;
}
