// The contact list and the presence store.

#include <iostream>

#include <corvane/Session.h>

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "roster/watch.inc"
#include "roster/list.inc"
#include "roster/change.inc"
#include "roster/subscriptions.inc"
#include "roster/presence.inc"

int main() {
    corvane::Session session;
    watchRoster(session);
    acceptSubscriptions(session);
    printRoster(session.roster());
    renameContact(session.roster());
    printPresence(session.presenceDB(), "romeo@example.org");
    return 0;
}
