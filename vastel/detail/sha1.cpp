/*
 * Hashes a C string with OpenSSL's EVP interface and spells the digest out in a buffer kept per
 * thread.
 */
#include <vastel/detail/sha1.h>

#include <cstring>

#include <openssl/evp.h>

namespace vastel {

const char* sha1Hex(const char* text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text, std::strlen(text), digest, &length, EVP_sha1(), nullptr);

    static const char hexDigits[] = "0123456789abcdef";
    thread_local char hex[41];
    for (std::size_t i = 0; i < length; ++i) {
        // The high half comes first: 0xa9 becomes "a9".
        hex[2 * i] = hexDigits[digest[i] >> 4];
        hex[2 * i + 1] = hexDigits[digest[i] & 0x0f];
    }
    hex[2 * static_cast<std::size_t>(length)] = '\0';
    return hex;
}

}  // namespace vastel
