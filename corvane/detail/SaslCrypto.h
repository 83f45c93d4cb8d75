#pragma once

#include <string>

// The cryptography of the SASL mechanisms, taken from OpenSSL. Byte strings
// travel in std::string; nothing here keeps state between calls except the
// nonce source. Failures of OpenSSL itself throw SaslError.

namespace corvane::detail {

// The hash functions SCRAM is defined over.
enum class ScramHash { Sha1, Sha256 };

// The hash of data: 20 bytes for SHA-1, 32 for SHA-256.
std::string hashOf(ScramHash hash, const std::string& data);
// HMAC of data under key.
std::string hmacOf(ScramHash hash, const std::string& key, const std::string& data);
// PBKDF2 with HMAC (RFC 8018), one block of the hash's size: SCRAM's Hi().
std::string pbkdf2(ScramHash hash, const std::string& password, const std::string& salt, int iterations);
// Whether a and b hold the same bytes, in a time that does not depend on
// where they first differ.
bool sameBytes(const std::string& a, const std::string& b);

// RFC 4648 base64, padded, without line breaks.
std::string encodeBase64(const std::string& bytes);
// Decodes text into bytes and returns true, or returns false (bytes
// unspecified) for anything but padded RFC 4648 base64 without whitespace.
// The empty text decodes to no bytes.
bool decodeBase64(const std::string& text, std::string& bytes);

// Where client nonces come from: a function returning printable ASCII
// without commas.
typedef std::string (*NonceSource)();
// A fresh client nonce: 24 bytes of OpenSSL's CSPRNG in base64 (32
// characters), unless the source was replaced.
std::string clientNonce();
// Makes clientNonce() call source from now on (null restores the CSPRNG)
// and returns the previous source. Tests use it to replay published
// exchanges; the setting is process-wide and not meant for threads.
NonceSource replaceNonceSource(NonceSource source);

}  // namespace corvane::detail
