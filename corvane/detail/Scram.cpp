/*
 * Runs the client's side of one SCRAM login, from the first message to the check of the server's
 * signature. The state goes from Initial through SentFirst and SentFinal to Verified and never
 * back, so an object serves a single login. start() keeps the bare first message because both
 * signatures cover it; answerServerFirst() computes the proof and also the signature to expect,
 * which checkServerFinal() compares later. Server messages are split by attributesOf() before
 * anything in them is used.
 */
#include <corvane/detail/Scram.h>

#include <vector>

namespace corvane::detail {

namespace {

// No channel binding, and none asked for: a -PLUS mechanism is never used.
const char* const gs2Header = "n,,";

struct Attribute {
    char name;
    std::string value;
};

// RFC 5802 writes "=" and "," of the user name as =3D and =2C.
std::string saslName(const std::string& user) {
    // A single pass, so the "=" of an inserted escape is not escaped again: "a=b,c" becomes
    // "a=3Db=2Cc".
    std::string name;
    for (char c : user)
        if (c == '=')
            name += "=3D";
        else if (c == ',')
            name += "=2C";
        else
            name += c;
    return name;
}

// A SCRAM message is a comma-separated list of "x=value" attributes.
std::vector<Attribute> attributesOf(const std::string& message) {
    std::vector<Attribute> attributes;
    std::size_t at = 0;
    // Leaves only by returning at least one attribute or by throwing, which is why callers may
    // read attributes[0] unchecked. An empty message and a trailing comma both give an empty part,
    // and that throws.
    while (true) {
        std::size_t comma = message.find(',', at);
        std::string part = message.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char name = part.empty() ? '\0' : part[0];
        bool letter = (name >= 'a' && name <= 'z') || (name >= 'A' && name <= 'Z');
        if (!letter || part.size() < 2 || part[1] != '=')
            throw SaslError("malformed SCRAM message from the server: " + message);
        // Only the first "=" separates, so base64 padding stays in the value: "v=ab==" gives v and
        // "ab==".
        attributes.push_back(Attribute{name, part.substr(2)});
        if (comma == std::string::npos) return attributes;
        at = comma + 1;
    }
}

bool printable(const std::string& text) {
    for (char c : text)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

// The count the server wrote, or maxIterations + 1 for anything above that,
// so that a long number cannot overflow.
int iterationCount(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        throw SaslError("SCRAM iteration count is not a number: " + text);
    // The limit is tested after each digit, so count is at most 100000 before it is multiplied and
    // stays near a million at worst. Leading zeros are harmless: "004096" gives 4096.
    long count = 0;
    for (char digit : text) {
        count = count * 10 + (digit - '0');
        if (count > Scram::maxIterations) return Scram::maxIterations + 1;
    }
    return static_cast<int>(count);
}

// b must be at least as long as a; the caller passes two outputs of the same hash.
std::string exclusiveOr(const std::string& a, const std::string& b) {
    std::string result(a);
    for (std::size_t i = 0; i < result.size(); ++i) result[i] = static_cast<char>(result[i] ^ b[i]);
    return result;
}

}  // namespace

Scram::Scram(ScramHash function, const std::string& userName, const std::string& secret, const std::string& clientNonce)
    : hash(function), user(userName), password(secret), nonce(clientNonce) {}

const char* Scram::name() const { return hash == ScramHash::Sha1 ? "SCRAM-SHA-1" : "SCRAM-SHA-256"; }

std::string Scram::start() {
    if (state != Initial) throw SaslError("SCRAM exchange started twice");
    state = SentFirst;
    // User "ab" and nonce "xyz" give "n=ab,r=xyz", sent as "n,,n=ab,r=xyz". The part without the
    // header is kept for authMessage.
    clientFirstBare = "n=" + saslName(user) + ",r=" + nonce;
    return gs2Header + clientFirstBare;
}

std::string Scram::respond(const std::string& challenge) {
    switch (state) {
        case SentFirst:
            state = SentFinal;
            return answerServerFirst(challenge);
        case SentFinal:
            // Servers that follow RFC 3920 send the signature as a last
            // challenge and wait for an empty response before the success.
            checkServerFinal(challenge);
            return std::string();
        default:
            throw SaslError("unexpected SCRAM challenge from the server");
    }
}

// Empty data is accepted only in Verified, when the signature already came as a challenge. In
// SentFinal the data must carry the signature, and data that comes after Verified is checked
// again.
void Scram::succeed(const std::string& data) {
    if (state == SentFinal && data.empty())
        throw SaslError("the server reported success without proving that it knows the password",
                        Ending::Kind::AuthenticationRefused);
    if (state != SentFinal && state != Verified) throw SaslError("the server reported success too early");
    if (!data.empty()) checkServerFinal(data);
}

std::string Scram::answerServerFirst(const std::string& message) {
    // The attributes are taken by position: nonce, salt, iteration count. Later ones are not
    // interpreted, but the signatures still cover them, since authMessage takes the message as
    // received.
    std::vector<Attribute> attributes = attributesOf(message);
    if (attributes[0].name == 'm')
        throw SaslError("the server requires a SCRAM extension this client does not know", Ending::Kind::NoSafeLogin);
    if (attributes[0].name != 'r') throw SaslError("SCRAM challenge without a nonce: " + message);
    const std::string& combinedNonce = attributes[0].value;
    // A combined nonce shorter than the client's also compares unequal here, so the size test
    // below only has to catch an equal length.
    if (combinedNonce.compare(0, nonce.size(), nonce) != 0)
        throw SaslError("the server's SCRAM nonce does not start with the client's: " + message);
    // Without a part of its own the server would prove nothing fresh: an
    // old exchange could be replayed to the client.
    if (combinedNonce.size() == nonce.size())
        throw SaslError("the server's SCRAM nonce adds nothing to the client's: " + message);
    if (!printable(combinedNonce)) throw SaslError("the server's SCRAM nonce is not printable: " + message);
    if (attributes.size() < 2 || attributes[1].name != 's')
        throw SaslError("SCRAM challenge without a salt: " + message);
    std::string salt;
    if (!decodeBase64(attributes[1].value, salt) || salt.empty())
        throw SaslError("SCRAM salt is empty or not base64: " + message);
    if (attributes.size() < 3 || attributes[2].name != 'i')
        throw SaslError("SCRAM challenge without an iteration count: " + message);
    int iterations = iterationCount(attributes[2].value);
    // Both limits are tested before pbkdf2(), whose work grows with the count. 4096 and 100000
    // themselves pass.
    if (iterations < minIterations)
        throw SaslError("SCRAM iteration count " + attributes[2].value + " is below " + std::to_string(minIterations),
                        Ending::Kind::NoSafeLogin);
    if (iterations > maxIterations)
        throw SaslError(
            "SCRAM iteration count " + attributes[2].value + " is above the limit of " + std::to_string(maxIterations),
            Ending::Kind::NoSafeLogin);

    // The header "n,," encodes to "biws", so this begins "c=biws,r=".
    const std::string withoutProof = "c=" + encodeBase64(gs2Header) + ",r=" + combinedNonce;
    // Both sides sign this text, so each part must be byte for byte what was sent or received;
    // rebuilding message from its attributes could break the match.
    const std::string authMessage = clientFirstBare + "," + message + "," + withoutProof;
    const std::string salted = pbkdf2(hash, password, salt, iterations);
    const std::string clientKey = hmacOf(hash, salted, "Client Key");
    // The proof is the client key XORed with a signature made under the key's hash. A server that
    // stores only that hash can compute the same signature, recover the key from the proof and
    // hash it to compare, so the password itself is not sent.
    const std::string clientSignature = hmacOf(hash, hashOf(hash, clientKey), authMessage);
    serverSignature = hmacOf(hash, hmacOf(hash, salted, "Server Key"), authMessage);
    return withoutProof + ",p=" + encodeBase64(exclusiveOr(clientKey, clientSignature));
}

void Scram::checkServerFinal(const std::string& message) {
    std::vector<Attribute> attributes = attributesOf(message);
    if (attributes[0].name == 'e')
        throw SaslError("the server refused the SCRAM proof: " + attributes[0].value,
                        Ending::Kind::AuthenticationRefused, attributes[0].value);
    std::string signature;
    if (attributes[0].name != 'v' || !decodeBase64(attributes[0].value, signature))
        throw SaslError("malformed SCRAM server signature: " + message);
    if (!sameBytes(signature, serverSignature))
        throw SaslError("the server's SCRAM signature does not match: it did not prove that it knows the password",
                        Ending::Kind::AuthenticationRefused);
    // Reached only after the signature matched. From here respond() throws on another challenge
    // and succeed() accepts empty data.
    state = Verified;
}

}  // namespace corvane::detail
