// What a session reports when the server ends the stream with an error.

#include <iostream>
#include <string>

#include <corvane/Session.h>

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "errors/stream.inc"

int main() {
    corvane::Session session;
    reportStreamErrors(session);
    return 0;
}
