// A complete client of the legacy jabber:iq:auth login over a TCP socket,
// with the socket helpers of the minimal client: logs in, announces its
// presence, sends one message and prints every message that arrives until the
// server closes the stream.
//
//   CORVANE_PASSWORD=secret legacy_client example.org juliet romeo@example.org

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "minimal_client/socket.inc"
#include "legacy_client/client.inc"
