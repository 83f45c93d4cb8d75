#pragma once

#include <string>
#include <vector>

#include <corvane/Session.h>

// A session whose emitted texts are recorded, with a server that has opened
// its stream, so that a test can play the server's stanzas and compare what
// the session sent byte for byte.
class TranscriptSession {
public:
    TranscriptSession();

    // Pushes the text into the session as the server's bytes.
    void serverSends(const std::string& xml);
    // The texts emitted since the last call, in order.
    std::vector<std::string> takeSent();

    corvane::Session session;

private:
    std::vector<std::string> sent;
};
