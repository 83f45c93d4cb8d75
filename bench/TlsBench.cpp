// The TLS layer's cost: the stream's 4 KiB pieces sent as TLS records by an
// in-process OpenSSL server and taken in by a TlsClient, on their own and in
// front of the logged-in Session. A connection's records cannot be replayed,
// so the server's encryption of each piece is measured too: over the plain
// Session::push, the ratio is an upper bound of what decryption adds. And
// plaintext written through the client, at once or in pieces, its records
// counted and dropped: the cost must not depend on how the text is cut.
#include <memory>
#include <stdexcept>

#include <corvane/TlsClient.h>

#include "LoggedInSession.h"
#include "Scenario.h"
#include "support/TestCertificates.h"
#include "support/TlsServer.h"

namespace bench {
namespace {

const int contacts = StreamShape().contacts;

corvane::TlsClient::Options trusting(const test::TemporaryFile& caFile) {
    corvane::TlsClient::Options options;
    options.hostName = "localhost";
    options.caFile = caFile.path();
    return options;
}

// A verified connection, its handshake done in preparation.
struct Connection {
    Connection() {
        test::TlsLink link(client, server);
        client.start();
        link.run();
        if (client.getState() != corvane::TlsClient::Connected)
            throw std::runtime_error("the benchmark's TLS connection failed: " + client.getError());
    }

    // The piece as the server's records, through the client.
    void carry(const std::string& piece) {
        server.write(piece);
        const std::string records = server.takeToNetwork();
        client.pushFromNetwork(records.data(), records.size());
    }

    test::CertificateAuthority authority{"benchmark authority"};
    test::TemporaryFile caFile{authority.pem()};
    test::TlsServer server{authority.issue("localhost")};
    corvane::TlsClient client{trusting(caFile)};
};

struct Decrypting {
    explicit Decrypting(const Context& context) : pieces(context.stream.stanzaPieces(4096)) {
        connection.client.sigToApplication.connect([this](const char*, std::size_t len) { bytes += len; });
    }
    Connection connection;
    std::vector<std::string> pieces;
    std::size_t bytes = 0;
};

Registrar records(45, {"TlsClient-records", "", "stanza", [](const Context& context) {
                           auto prepared = std::make_shared<Decrypting>(context);
                           return Workload{context.stream.stanzas.size(), [prepared] {
                                               for (const std::string& piece : prepared->pieces)
                                                   prepared->connection.carry(piece);
                                               consume(prepared->bytes);
                                           }};
                       }});

struct BehindTls {
    explicit BehindTls(const Context& context)
        : session(context.stream.header, rosterQuery(0, contacts), contacts, true),
          pieces(context.stream.stanzaPieces(4096)) {
        connection.client.sigToApplication.connect(
            [this](const char* data, std::size_t len) { session.get().push(data, static_cast<long>(len)); });
    }
    Connection connection;
    LoggedInSession session;
    std::vector<std::string> pieces;
};

Registrar sessionBehindTls(46, {"Session::push-over-TLS", "Session::push", "stanza", [](const Context& context) {
                                    auto prepared = std::make_shared<BehindTls>(context);
                                    return Workload{context.stream.stanzas.size(), [prepared] {
                                                        for (const std::string& piece : prepared->pieces)
                                                            prepared->connection.carry(piece);
                                                        consume(prepared->session.counted());
                                                    }};
                                }});

struct Writing {
    Writing(std::size_t mebibytes, std::size_t writesOfIt)
        : piece(mebibytes * 1024 * 1024 / writesOfIt, 'x'), writes(writesOfIt) {
        connection.client.sigToNetwork.connect([this](const char*, std::size_t len) { sent += len; });
    }
    void run() {
        const std::size_t before = sent;
        for (std::size_t i = 0; i < writes; ++i) connection.client.write(piece.data(), piece.size());
        if (sent - before < piece.size() * writes)
            throw std::runtime_error("the benchmark's TLS client did not send what it was given");
        consume(sent);
    }
    Connection connection;
    std::string piece;
    std::size_t writes;
    std::size_t sent = 0;
};

Scenario writing(const std::string& name, const std::string& baseline, std::size_t mebibytes, std::size_t writes) {
    return {name, baseline, "MiB",
            [mebibytes, writes](const Context&) {
                auto prepared = std::make_shared<Writing>(mebibytes, writes);
                return Workload{mebibytes, [prepared] { prepared->run(); }};
            }};
}

Registrar writeInPieces(47, writing("TlsClient::write-64x1MiB", "", 64, 64));
Registrar writeOneMiB(48, writing("TlsClient::write-1MiB", "", 1, 1));
Registrar writeSixteenMiB(48, writing("TlsClient::write-16MiB", "", 16, 1));
Registrar writeAtOnce(49, writing("TlsClient::write-64MiB", "TlsClient::write-64x1MiB", 64, 1));

}  // namespace
}  // namespace bench
