/*
 * Wraps the OpenSSL hashing, key derivation, random and Base64 calls behind functions that take
 * and return strings as plain bytes. Hash, HMAC, PBKDF2 and random failures are thrown as
 * SaslError with NoSafeLogin, while malformed Base64 makes decodeBase64() return false.
 */
#include <corvane/detail/SaslCrypto.h>

#include <climits>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <corvane/detail/SaslMechanism.h>

namespace corvane::detail {

namespace {

const EVP_MD* algorithm(ScramHash hash) { return hash == ScramHash::Sha1 ? EVP_sha1() : EVP_sha256(); }

const unsigned char* bytesOf(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// OpenSSL takes int lengths; SASL payloads are far below that, but a length
// that does not fit must not wrap around.
int lengthOf(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        throw SaslError("SASL data too long", Ending::Kind::NoSafeLogin);
    return static_cast<int>(text.size());
}

std::string randomNonce() {
    // 24 bytes are a multiple of three, so the nonce is 32 characters without '='. Base64 also has
    // no comma, which separates the attributes of a SCRAM message.
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw SaslError("no random bytes for the SCRAM client nonce", Ending::Kind::NoSafeLogin);
    return encodeBase64(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// One plain pointer shared by all threads, so replacing it must not overlap with a call of
// clientNonce().
NonceSource nonceSource = &randomNonce;

bool isBase64Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string hashOf(ScramHash hash, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out, &size, algorithm(hash), nullptr) != 1)
        throw SaslError("hash function unavailable", Ending::Kind::NoSafeLogin);
    return std::string(reinterpret_cast<const char*>(out), size);
}

std::string hmacOf(ScramHash hash, const std::string& key, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(algorithm(hash), key.data(), lengthOf(key), bytesOf(data), data.size(), out, &size))
        throw SaslError("HMAC unavailable", Ending::Kind::NoSafeLogin);
    return std::string(reinterpret_cast<const char*>(out), size);
}

std::string pbkdf2(ScramHash hash, const std::string& password, const std::string& salt, int iterations) {
    const EVP_MD* md = algorithm(hash);
    // The derived key is as long as the hash output, 20 bytes for SHA-1 and 32 for SHA-256.
    std::string out(static_cast<std::size_t>(EVP_MD_get_size(md)), '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), lengthOf(password), bytesOf(salt), lengthOf(salt), iterations, md,
                          lengthOf(out), reinterpret_cast<unsigned char*>(&out[0])) != 1)
        throw SaslError("PBKDF2 unavailable", Ending::Kind::NoSafeLogin);
    return out;
}

bool sameBytes(const std::string& a, const std::string& b) {
    // CRYPTO_memcmp takes the same time wherever the bytes differ; only a difference in length is
    // answered early.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string encodeBase64(const std::string& bytes) {
    // Each started group of three bytes becomes four characters: 4 bytes give 4 * (6 / 3) = 8.
    std::size_t size = 4 * ((bytes.size() + 2) / 3);
    // EVP_EncodeBlock writes a terminating NUL after the text.
    std::string text(size + 1, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), bytesOf(bytes), lengthOf(bytes));
    text.resize(size);
    return text;
}

bool decodeBase64(const std::string& text, std::string& bytes) {
    // EVP_DecodeBlock skips whitespace and does not tell padding from
    // data, so the form is checked here first.
    bytes.clear();
    if (text.size() % 4 != 0) return false;
    // The padding loop below reads the last character, so empty text has to leave before it.
    if (text.empty()) return true;
    std::size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
    // An '=' anywhere before the counted padding fails here, since isBase64Letter() does not
    // accept it.
    for (std::size_t i = 0; i < text.size() - padding; ++i)
        if (!isBase64Letter(text[i])) return false;
    bytes.resize(text.size() / 4 * 3);
    if (EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&bytes[0]), bytesOf(text), lengthOf(text)) < 0) return false;
    // EVP_DecodeBlock writes zero bytes for padding: "TQ==" fills 3 bytes, and dropping 2 leaves
    // "M".
    bytes.resize(bytes.size() - padding);
    return true;
}

std::string clientNonce() { return nonceSource(); }

// Passing the returned pointer back later restores the earlier source; null selects randomNonce()
// again.
NonceSource replaceNonceSource(NonceSource source) {
    NonceSource previous = nonceSource;
    nonceSource = source ? source : &randomNonce;
    return previous;
}

}  // namespace corvane::detail
