#pragma once

#include <memory>
#include <string>

#include <openssl/ssl.h>

#include <corvane/TlsClient.h>

namespace corvane::detail {

struct TlsContextRelease {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
/// One reference to an OpenSSL context.
using TlsContext = std::unique_ptr<SSL_CTX, TlsContextRelease>;

/// The client context for the trust settings of options (the CA file or the
/// system's store, the oldest version): verification on, renegotiation off,
/// security level 2 or above, record buffers released when idle. It is made
/// on first use and kept for the process, and every later call with the same
/// settings, on any thread, gets a reference to the same one; a CA file whose
/// size, modification time or inode changed is read again (connections made
/// before keep the context they have). The context is never changed once
/// made, so connections on different threads may use it at once. When the
/// trust store cannot be loaded, returns null and sets problem.
TlsContext sharedTlsContext(const TlsClient::Options& options, std::string& problem);

}  // namespace corvane::detail
