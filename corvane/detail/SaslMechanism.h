#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <corvane/Ending.h>

// SASL mechanisms (RFC 4422) as small state machines. Payloads are the raw
// bytes before base64; the session does the encoding and the XML around
// them. No mechanism offers channel binding: SCRAM's GS2 header says "n".

namespace corvane::detail {

// A SASL exchange that cannot go on: a malformed or unexpected server
// message, a server that failed to prove itself, or a credential the
// mechanism cannot carry. what() is a sentence for the user; kind() and
// condition() are how the stream ends for it.
class SaslError : public std::runtime_error {
public:
    // reason is what went wrong, for sigAuthError; condition is the server's
    // own error value where it sent one.
    explicit SaslError(const std::string& reason, Ending::Kind kind = Ending::Kind::MalformedStream,
                       const std::string& condition = std::string());
    Ending::Kind kind() const { return endingKind; }
    const std::string& condition() const { return serverCondition; }

private:
    Ending::Kind endingKind;
    std::string serverCondition;
};

// One client side of one SASL exchange.
class SaslMechanism {
public:
    virtual ~SaslMechanism();

    // The registered name, as the server lists it ("SCRAM-SHA-1").
    virtual const char* name() const = 0;
    // The initial response sent with the mechanism's name.
    virtual std::string start() = 0;
    // The response to a server challenge. Throws SaslError when the
    // challenge is malformed or not expected at this point.
    virtual std::string respond(const std::string& challenge) = 0;
    // Takes the server's success message with its additional data (empty
    // when it carries none). Throws SaslError when the server has not proved
    // that it holds the credential, where the mechanism can tell.
    virtual void succeed(const std::string& data) = 0;
};

// RFC 4616 PLAIN: the user name and password in one message, with no
// authorization identity. Safe only on an encrypted stream.
class Plain : public SaslMechanism {
public:
    // The mechanism keeps copies of both texts.
    Plain(const std::string& userName, const std::string& secret);
    const char* name() const override;
    std::string start() override;
    // PLAIN has no challenges: always throws SaslError.
    std::string respond(const std::string& challenge) override;
    // Accepts any success.
    void succeed(const std::string& data) override;

private:
    std::string user;
    std::string password;
};

// The mechanism to use among the names the server offers, in this order
// of preference: SCRAM-SHA-256, SCRAM-SHA-1, then PLAIN only when
// encrypted. Never a -PLUS variant. The order of offered is irrelevant;
// names are compared exactly. Returns null when none fits. Throws SaslError
// when the user name or password holds anything but printable ASCII
// (SASLprep is the identity there; other text would need its Unicode
// tables, which the library does not carry).
std::unique_ptr<SaslMechanism> chooseSaslMechanism(const std::vector<std::string>& offered, bool encrypted,
                                                   const std::string& user, const std::string& password);

}  // namespace corvane::detail
