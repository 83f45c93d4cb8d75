// A complete client over a TCP socket: logs in to a server, announces its
// presence, sends one message and prints every message that arrives until the
// server closes the stream.
//
//   CORVANE_PASSWORD=secret minimal_client example.org juliet romeo@example.org

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "minimal_client/socket.inc"
#include "minimal_client/client.inc"
