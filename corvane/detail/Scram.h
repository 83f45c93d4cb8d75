#pragma once

#include <string>

#include <corvane/detail/SaslCrypto.h>
#include <corvane/detail/SaslMechanism.h>

namespace corvane::detail {

// SCRAM (RFC 5802) over SHA-1 or SHA-256 (RFC 7677), without channel
// binding. start() gives client-first-message; respond() turns
// server-first-message into client-final-message and, for servers that
// send server-final-message as a challenge, checks it and answers with no
// data; succeed() checks server-final-message when the success carries it.
// The server's signature is compared in constant time; a login is only
// complete once it matched.
class Scram : public SaslMechanism {
public:
    // The least iteration count taken from a server (RFC 7677 asks for
    // 4096 at least).
    static const int minIterations = 4096;
    // The greatest iteration count taken from a server, so that a hostile
    // one cannot keep the client hashing: 25 times what servers use today
    // (Prosody 10000, ejabberd 4096), some tens of milliseconds of hashing.
    static const int maxIterations = 100000;

    // user and password must be printable ASCII (see chooseSaslMechanism);
    // nonce is the client nonce, printable ASCII without commas.
    Scram(ScramHash hash, const std::string& user, const std::string& password, const std::string& nonce);
    const char* name() const override;
    std::string start() override;
    std::string respond(const std::string& challenge) override;
    void succeed(const std::string& data) override;

private:
    enum State { Initial, SentFirst, SentFinal, Verified };

    std::string answerServerFirst(const std::string& message);
    void checkServerFinal(const std::string& message);

    ScramHash hash;
    std::string user;
    std::string password;
    std::string nonce;
    State state = Initial;
    std::string clientFirstBare;
    std::string serverSignature;
};

}  // namespace corvane::detail
