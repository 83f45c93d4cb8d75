/*
 * Turns the thread's queued OpenSSL errors into one readable reason.
 */
#include <corvane/detail/OpenSslErrors.h>

#include <cstring>

#include <openssl/err.h>

namespace corvane::detail {

std::string takeOpenSslReason() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "no reason given by OpenSSL";
    // A system error carries an errno value, for which strerror has the words and OpenSSL's reason
    // tables do not.
    if (ERR_SYSTEM_ERROR(code)) return std::strerror(ERR_GET_REASON(code));
    if (const char* reason = ERR_reason_error_string(code)) return reason;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

FreshErrorQueue::FreshErrorQueue() { ERR_clear_error(); }

}  // namespace corvane::detail
