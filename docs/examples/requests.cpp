// Requests and their answers, subscriptions by path query, and the answers
// the session gives by itself.

#include <cstdint>
#include <iostream>
#include <string>

#include <corvane/Session.h>
#include <corvane/StanzaError.h>
#include <orlix/xpath/Query.h>

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "requests/namespace.inc"
#include "requests/tracking.inc"
#include "requests/unanswered.inc"
#include "requests/error.inc"
#include "requests/xpath.inc"
#include "requests/invalid.inc"
#include "requests/answers.inc"

int main() {
    corvane::Session session;
    describeClient(session);
    pingServer(session, 0);
    Monitor monitor(session);
    return subscribe(session, "/presence[@type='error']", [](const orlix::Element&) {}) ? 0 : 1;
}
