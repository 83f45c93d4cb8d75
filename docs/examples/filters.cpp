// Server-side message filter rules (jabber:iq:filter).

#include <iostream>
#include <string>

#include <corvane/FilterList.h>
#include <corvane/Session.h>

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "filters/filters.inc"

int main() {
    corvane::Session session;
    fetchRules(session);
    storeRules(session);
    return 0;
}
