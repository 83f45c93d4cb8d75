// A complete client over a TCP socket: logs in to a server as packaged today
// (STARTTLS, then SASL) through a corvane::Connection, announces its
// presence, sends one message, prints every message that arrives, and logs
// out when one says "bye".
//
//   CORVANE_PASSWORD=secret minimal_client juliet@example.org romeo@example.org

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "minimal_client/socket.inc"
#include "minimal_client/client.inc"
