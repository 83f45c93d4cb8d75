#include <corvane/detail/TlsContexts.h>

#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include <sys/stat.h>

#include <corvane/detail/OpenSslErrors.h>

namespace corvane::detail {

namespace {

// What tells one version of a CA file from the next: a file replaced or
// rewritten in place changes at least one of these.
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modified = 0;  // nanoseconds

    bool operator==(const FileVersion& other) const {
        return std::tie(device, inode, size, modified) ==
               std::tie(other.device, other.inode, other.size, other.modified);
    }
};

bool versionOf(const std::string& path, FileVersion& version) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    version = {info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
    return true;
}

TlsContext failed(std::string& problem, const std::string& what) {
    problem = what + takeOpenSslReason();
    return nullptr;
}

TlsContext makeContext(const TlsClient::Options& options, std::string& problem) {
    FreshErrorQueue fresh;
    TlsContext context(SSL_CTX_new(TLS_client_method()));
    if (!context) return failed(problem, "");
    SSL_CTX* made = context.get();
    // The system's OpenSSL configuration may allow older versions, smaller
    // keys or SHA-1 signatures; this client never does. Level 2 refuses RSA
    // and DH keys under 2048 bits and SHA-1; a stricter level the system
    // asks for stays.
    int oldest = options.minimumVersion == TlsClient::Version::Tls13 ? TLS1_3_VERSION : TLS1_2_VERSION;
    if (SSL_CTX_set_min_proto_version(made, oldest) != 1) return failed(problem, "");
    if (SSL_CTX_get_security_level(made) < 2) SSL_CTX_set_security_level(made, 2);
    // A renegotiation started by the server would interleave handshake
    // messages with plaintext; TLS 1.3 has none and 1.2 servers do not need it.
    SSL_CTX_set_options(made, SSL_OP_NO_RENEGOTIATION);
    // An idle connection gives its read and write buffers back (about 34 KiB).
    SSL_CTX_set_mode(made, SSL_MODE_RELEASE_BUFFERS);
    if (options.caFile.empty()) {
        if (SSL_CTX_set_default_verify_paths(made) != 1)
            return failed(problem, "cannot use the system's trust store: ");
    } else if (SSL_CTX_load_verify_file(made, options.caFile.c_str()) != 1) {
        return failed(problem, "cannot load the CA file " + options.caFile + ": ");
    }
    SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
    return context;
}

TlsContext share(const TlsContext& context) {
    SSL_CTX_up_ref(context.get());
    return TlsContext(context.get());
}

// The contexts made so far, one per CA file (or the system's store) and
// oldest version.
class Cache {
public:
    // Initialising OpenSSL first registers its clean-up at exit before the
    // cache's destructor, so the cache frees its contexts before it runs.
    Cache() { OPENSSL_init_ssl(0, nullptr); }

    TlsContext get(const TlsClient::Options& options, std::string& problem) {
        FileVersion version;
        // A file that cannot be looked at is not kept: the loader says why.
        if (!options.caFile.empty() && !versionOf(options.caFile, version)) return makeContext(options, problem);
        const Key key(options.caFile, options.minimumVersion);
        std::lock_guard<std::mutex> hold(lock);
        auto found = entries.find(key);
        if (found != entries.end() && found->second.version == version) return share(found->second.context);
        TlsContext made = makeContext(options, problem);
        if (made) entries[key] = Entry{version, share(made)};
        return made;
    }

private:
    using Key = std::pair<std::string, TlsClient::Version>;
    struct Entry {
        FileVersion version;
        TlsContext context;
    };

    std::mutex lock;
    std::map<Key, Entry> entries;
};

}  // namespace

TlsContext sharedTlsContext(const TlsClient::Options& options, std::string& problem) {
    static Cache cache;
    return cache.get(options, problem);
}

}  // namespace corvane::detail
