#pragma once

#include <string>

namespace corvane::detail {

/// OpenSSL's own words for the oldest error it queued on this thread (the one
/// that started the failure; later entries only say where it passed through),
/// and the queue emptied.
std::string takeOpenSslReason();

/// Clears the thread's error queue on entry, so that SSL_get_error and the
/// reason reported afterwards speak of the calls that follow only.
struct FreshErrorQueue {
    FreshErrorQueue();
};

}  // namespace corvane::detail
