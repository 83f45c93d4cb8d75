/*
 * Picks one SASL mechanism from the server's offer and implements PLAIN whole.
 * chooseSaslMechanism() builds an object for one login; its caller sends start(), passes
 * challenges to respond() and the success data to succeed(). Failures leave as SaslError, which
 * carries a sentence, the kind of ending and the server's condition.
 */
#include <corvane/detail/SaslMechanism.h>

#include <algorithm>

#include <corvane/detail/Scram.h>

namespace corvane::detail {

namespace {

bool offers(const std::vector<std::string>& offered, const char* name) {
    return std::find(offered.begin(), offered.end(), name) != offered.end();
}

// SASLprep (RFC 4013) maps nothing in printable ASCII and prohibits the
// control characters, so on this range the texts are already prepared.
bool printableAscii(const std::string& text) {
    // Bytes from 0x80 up fail whether char is signed (negative, so below 0x20) or unsigned (above
    // 0x7e).
    for (char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

}  // namespace

SaslError::SaslError(const std::string& reason, Ending::Kind kind, const std::string& condition)
    : std::runtime_error(reason), endingKind(kind), serverCondition(condition) {}

SaslMechanism::~SaslMechanism() = default;

Plain::Plain(const std::string& userName, const std::string& secret) : user(userName), password(secret) {}

const char* Plain::name() const { return "PLAIN"; }

// User "ab" and password "xyz" give 7 bytes: NUL, ab, NUL, xyz. A NUL inside either text would
// shift the fields; printableAscii() excludes it.
std::string Plain::start() { return std::string(1, '\0') + user + std::string(1, '\0') + password; }

std::string Plain::respond(const std::string&) { throw SaslError("unexpected PLAIN challenge from the server"); }

void Plain::succeed(const std::string&) {}

std::unique_ptr<SaslMechanism> chooseSaslMechanism(const std::vector<std::string>& offered, bool encrypted,
                                                   const std::string& user, const std::string& password) {
    std::unique_ptr<SaslMechanism> chosen;
    if (offers(offered, "SCRAM-SHA-256"))
        chosen.reset(new Scram(ScramHash::Sha256, user, password, clientNonce()));
    else if (offers(offered, "SCRAM-SHA-1"))
        chosen.reset(new Scram(ScramHash::Sha1, user, password, clientNonce()));
    else if (encrypted && offers(offered, "PLAIN"))
        chosen.reset(new Plain(user, password));
    // Tested only once a mechanism is chosen: when nothing fits, the result is null whatever the
    // credentials hold.
    if (chosen && !(printableAscii(user) && printableAscii(password)))
        throw SaslError(
            "the user name and password must be printable ASCII for SASL (SASLprep of other "
            "characters is not supported)",
            Ending::Kind::NoSafeLogin);
    return chosen;
}

}  // namespace corvane::detail
