// Sending and receiving messages and presence.

#include <iostream>

#include <corvane/Session.h>

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "messages/send.inc"
#include "messages/receive.inc"
#include "messages/presence.inc"

int main() {
    corvane::Session session;
    receiveMessages(session);
    watchPresence(session);
    return 0;
}
