// What the TLS layer costs a process holding many connections: the trust
// store, loaded once; the client's CPU to start a connection (the shared
// context looked up, the connection made, the ClientHello sent); and the
// heap an idle verified connection keeps, each over many connections in one
// process, on the system's trust store and on a CA file.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <openssl/x509.h>

#include <corvane/TlsClient.h>

#include "Memory.h"
#include "support/TestCertificates.h"
#include "support/TlsServer.h"

namespace bench {

namespace {

using corvane::TlsClient;

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string fileText(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TlsClient::Options trusting(const std::string& caFile) {
    TlsClient::Options options;
    options.hostName = "localhost";
    options.caFile = caFile;
    return options;
}

// A verified connection that carried about what a login with a 200-contact
// roster does, then went idle; its server is gone, so only the client's
// memory stays.
std::unique_ptr<TlsClient> idleConnection(const TlsClient::Options& options, const test::Identity& identity) {
    static const std::string up(2000, 'u');
    static const std::string down(20000, 'd');
    auto client = std::make_unique<TlsClient>(options);
    test::TlsServer server(identity);
    test::TlsLink link(*client, server);
    client->start();
    link.run();
    client->write(up.data(), up.size());
    server.write(down);
    link.run();
    if (client->getState() != TlsClient::Connected || server.received() != up)
        throw std::runtime_error("the benchmark's TLS connection failed: " + client->getError());
    return client;
}

void measure(const char* store, const TlsClient::Options& options, const test::Identity& identity, long sessions) {
    const auto count = static_cast<std::size_t>(sessions);
    const std::size_t heapBefore = heapInUse();
    const double loadBefore = cpuSeconds();
    const std::string problem = TlsClient::checkOptions(options);
    if (!problem.empty()) throw std::runtime_error(problem);
    const double load = cpuSeconds() - loadBefore;
    const std::size_t storeHeap = heapInUse() - heapBefore;

    std::vector<std::unique_ptr<TlsClient>> clients;
    clients.reserve(count);
    std::size_t sent = 0;
    const double startBefore = cpuSeconds();
    for (std::size_t i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<TlsClient>(options));
        clients.back()->sigToNetwork.connect([&sent](const char*, std::size_t len) { sent += len; });
        clients.back()->start();
    }
    const double start = (cpuSeconds() - startBefore) / static_cast<double>(count);
    if (sent == 0) throw std::runtime_error("the benchmark's clients sent no ClientHello");
    clients.clear();

    const std::size_t idleBefore = heapInUse();
    for (std::size_t i = 0; i < count; ++i) clients.push_back(idleConnection(options, identity));
    const double idle = static_cast<double>(heapInUse() - idleBefore) / static_cast<double>(count);

    std::printf(
        "TLS on %s: loading it %.1f ms of CPU and %zu KiB of heap, once per process; starting a connection "
        "%.3f ms of client CPU (%.3f ms with the load shared out over %ld); an idle verified connection "
        "keeps %.1f KiB of heap (%ld in one process)\n",
        store, load * 1e3, storeHeap / 1024, start * 1e3, (start + load / static_cast<double>(count)) * 1e3, sessions,
        idle / 1024, sessions);
}

}  // namespace

void runTlsFootprint(long sessions) {
    const test::CertificateAuthority authority("benchmark authority");
    // The first connection of the process initialises OpenSSL's own tables
    // (and the server's); that is not a connection's to keep.
    {
        const test::TemporaryFile warmUp(authority.pem());
        idleConnection(trusting(warmUp.path()), authority.issue("localhost")).reset();
    }
    const test::Identity identity = authority.issue("localhost");
    // The system's store with the benchmark's authority added, so that its
    // connections verify: a bundle of both, named where OpenSSL lets a
    // process name its system store, before the store is first loaded.
    const test::TemporaryFile systemStore(fileText(X509_get_default_cert_file()) + authority.pem());
    setenv(X509_get_default_cert_file_env(), systemStore.path().c_str(), 1);
    measure("the system's trust store", trusting(""), identity, sessions);
    const test::TemporaryFile caFile(authority.pem());
    measure("a CA file", trusting(caFile.path()), identity, sessions);
}

}  // namespace bench
