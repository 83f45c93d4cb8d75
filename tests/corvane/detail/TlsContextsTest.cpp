/*
 * Checks when sharedTlsContext hands out the same SSL_CTX and when a different one. Tests build
 * options with trustOf and compare raw pointers, so an equal address means a shared context. The
 * CA file's path, a change of that file and the oldest TLS version separate contexts, while host
 * name and ALPN do not. A failed load is reported through the problem string and a null context.
 */
#include <corvane/detail/TlsContexts.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "support/TestCertificates.h"

using corvane::TlsClient;
using corvane::detail::sharedTlsContext;
using corvane::detail::TlsContext;

namespace {

TlsClient::Options trustOf(const std::string& caFile, TlsClient::Version oldest = TlsClient::Version::Tls12) {
    TlsClient::Options options;
    options.hostName = "localhost";
    options.caFile = caFile;
    options.minimumVersion = oldest;
    return options;
}

SSL_CTX* contextOf(const TlsClient::Options& options) {
    std::string problem;
    TlsContext context = sharedTlsContext(options, problem);
    EXPECT_EQ("", problem);
    return context.get();  // the cache keeps it alive
}

TEST(TlsContexts, SameTrustSettingsShareOneContext) {
    const test::CertificateAuthority authority("shared authority");
    const test::TemporaryFile caFile(authority.pem());
    const test::TemporaryFile otherFile(authority.pem());
    TlsClient::Options sameTrustOtherNames = trustOf(caFile.path());
    sameTrustOtherNames.hostName = "elsewhere.example";
    sameTrustOtherNames.alpn = "xmpp-client";

    SSL_CTX* first = contextOf(trustOf(caFile.path()));
    EXPECT_EQ(first, contextOf(trustOf(caFile.path())));
    EXPECT_EQ(first, contextOf(sameTrustOtherNames));
    // Both files hold the same PEM, so it is the path that separates the contexts, not the
    // certificates.
    EXPECT_NE(first, contextOf(trustOf(otherFile.path())));
    EXPECT_NE(first, contextOf(trustOf(caFile.path(), TlsClient::Version::Tls13)));
    SSL_CTX* system = contextOf(trustOf(""));
    EXPECT_NE(first, system);
    EXPECT_EQ(system, contextOf(trustOf("")));
    // OpenSSL's level 2 refuses, among others, RSA keys shorter than 2048 bits; a higher level
    // would pass here too.
    EXPECT_LE(2, SSL_CTX_get_security_level(first));
}

TEST(TlsContexts, ChangedCaFileIsReadAgainAndTheOldContextLivesOn) {
    const test::CertificateAuthority authority("changing authority");
    const test::TemporaryFile caFile(authority.pem());
    std::string problem;
    // Holding the TlsContext and not just its address keeps the old context allocated, so the new
    // one cannot land at the same address and look equal.
    TlsContext before = sharedTlsContext(trustOf(caFile.path()), problem);
    ASSERT_NE(nullptr, before);
    {
        // Longer, so the change shows even within the file system's time resolution.
        std::ofstream file(caFile.path(), std::ios::app);
        file << authority.pem();
    }
    TlsContext after = sharedTlsContext(trustOf(caFile.path()), problem);
    EXPECT_NE(before.get(), after.get());
    EXPECT_EQ(after.get(), contextOf(trustOf(caFile.path())));
    // The older one is still whole for whoever holds it.
    EXPECT_NE(nullptr, SSL_CTX_get_cert_store(before.get()));
}

TEST(TlsContexts, ThreadsAskingAtOnceGetOneContext) {
    const test::CertificateAuthority authority("threaded authority");
    const test::TemporaryFile caFile(authority.pem());
    // Sized before the threads start, so no element moves while they write.
    std::vector<SSL_CTX*> seen(8);
    std::vector<std::thread> threads;
    // slot refers to the vector's element, so each thread writes its own element even after the
    // loop has moved on.
    for (SSL_CTX*& slot : seen)
        threads.emplace_back([&] {
            std::string problem;
            slot = sharedTlsContext(trustOf(caFile.path()), problem).get();
        });
    for (std::thread& thread : threads) thread.join();
    for (SSL_CTX* context : seen) EXPECT_EQ(seen.front(), context);
}

TEST(TlsContexts, UnreadableFileIsNotKept) {
    const std::string path = ::testing::TempDir() + "corvane-appearing-ca.pem";
    // A file left behind by an interrupted run would let the first lookup succeed.
    std::remove(path.c_str());
    std::string problem;
    EXPECT_EQ(nullptr, sharedTlsContext(trustOf(path), problem));
    EXPECT_EQ("cannot load the CA file " + path + ": No such file or directory", problem);
    {
        const test::CertificateAuthority authority("late authority");
        std::ofstream file(path);
        file << authority.pem();
    }
    // The string still holds the first failure, which would hide whether the second call reported
    // one.
    problem.clear();
    EXPECT_NE(nullptr, sharedTlsContext(trustOf(path), problem));
    EXPECT_EQ("", problem);
    std::remove(path.c_str());
}

}  // namespace
