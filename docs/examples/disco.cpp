// Service discovery with the browse fallback.

#include <iostream>

#include <corvane/Session.h>

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "disco/discover.inc"
#include "disco/cached.inc"

int main() {
    corvane::Session session;
    watchCache(session.discoDB());
    discoverServer(session);
    discoverCommands(session);
    return offersSearch(session.discoDB(), "example.org") ? 1 : 0;
}
