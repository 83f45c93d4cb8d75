// The TLS layer against an in-process OpenSSL server, driven by the input:
// what each side writes, how the bytes between them are cut, altered or
// mixed with fuzzed bytes, the server's close and renegotiation requests, and
// slots of the client that write, close, push the server's bytes, throw or
// destroy the client at fuzzed emissions. Checked throughout: nothing is
// emitted after sigError or sigClosed, each notice fires at most once and in
// the state it speaks of, and plaintext arrives only while Connected. Checked
// at the end, once every byte is carried and no slot interferes: each side's
// plaintext is a prefix of what the other wrote (every byte once, in order),
// all of it when nothing was tampered with, and the state matches the
// notices that fired; and slots that only throw leave what the application
// sees as a run without them has it (a failure's kind, not its text, when
// bytes were altered on the way).
//
// Input: one byte (bit 0: the server speaks TLS 1.2 at most; bit 1: its
// certificate is from an authority the client does not trust; bits 2-3: how
// many slot actions follow), three bytes per action (the emission that
// triggers it, counted over every signal; its kind; its size), then
// operations of two bytes (the kind, a size).
#include <corvane/TlsClient.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include "support/TestCertificates.h"
#include "support/TlsServer.h"

namespace {

using corvane::TlsClient;

struct Fixture {
    test::CertificateAuthority trusted{"fuzz authority"};
    test::CertificateAuthority stranger{"stranger"};
    test::TemporaryFile caFile{trusted.pem()};
    test::Identity trustedIdentity = trusted.issue("localhost");
    test::Identity strangerIdentity = stranger.issue("localhost");
};

const Fixture& fixture() {
    static const Fixture made;
    return made;
}

// A text in which no two pieces look alike, so a lost, doubled or reordered
// piece shows; longer than any input can write.
std::string numbered(char side) {
    std::string text;
    for (int i = 0; text.size() < (1u << 20); ++i) text += side + std::to_string(i) + ";";
    return text;
}

const std::string& serverText() {
    static const std::string text = numbered('s');
    return text;
}

const std::string& clientText() {
    static const std::string text = numbered('c');
    return text;
}

void check(bool holds) {
    if (!holds) __builtin_trap();
}

class Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : at(bytes), left(size) {}
    uint8_t next() {
        if (left == 0) return 0;
        --left;
        return *at++;
    }
    bool done() const { return left == 0; }

private:
    const uint8_t* at;
    size_t left;
};

enum ActionKind : uint8_t { Write, Close, Push, Throw, Destroy, actionKinds };
enum OpKind : uint8_t {
    Start,
    ClientWrite,
    ClientClose,
    ToServer,
    ToClient,
    ServerWrite,
    ServerClose,
    Renegotiate,
    Alter,
    Inject,
    Nothing,
    opKinds
};

struct Action {
    unsigned point;
    ActionKind kind;
    size_t size;
};

struct SlotFailure {};

class Run {
public:
    Run(bool tls12, bool strangerCertificate, std::vector<Action> armed, bool resumingAtOnce)
        : resumeAtOnce(resumingAtOnce),
          server(strangerCertificate ? fixture().strangerIdentity : fixture().trustedIdentity,
                 tls12 ? TLS1_2_VERSION : 0),
          client(std::make_unique<TlsClient>(options())),
          actions(std::move(armed)),
          tls12(tls12) {
        client->sigToNetwork.connect([this](const char* data, size_t len) {
            observe();
            toServer.append(data, len);
        });
        client->sigToApplication.connect([this](const char* data, size_t len) {
            observe();
            check(state() == TlsClient::Connected && connected == 1);
            received.append(data, len);
            if (events.empty() || events.back().compare(0, 5, "text ") != 0) events.push_back("text ");
            events.back().append(data, len);
        });
        client->sigConnected.connect([this] {
            observe();
            check(state() == TlsClient::Connected && ++connected == 1);
            events.push_back("connected");
        });
        client->sigError.connect([this](const std::string& reason) {
            observe();
            check(state() == TlsClient::Failed && ++errors == 1 && !reason.empty());
            // Bytes altered on the way may be read in parts that are random
            // (the hello's), so only the kind of failure is alike then.
            events.push_back(tampered ? "error of kind " + std::to_string(static_cast<int>(client->getFailure()))
                                      : "error " + reason);
            ended = true;
        });
        client->sigClosed.connect([this] {
            observe();
            check(state() == TlsClient::Closed && ++closes == 1);
            events.push_back("closed");
            ended = true;
        });
        // Connected last, so that every check above has seen the emission.
        client->sigToNetwork.connect([this](const char*, size_t) { act(); });
        client->sigToApplication.connect([this](const char*, size_t) { act(); });
        client->sigConnected.connect([this] { act(); });
        client->sigError.connect([this](const std::string&) { act(); });
        client->sigClosed.connect([this] { act(); });
    }

    // What the application saw: the notices, and the plaintext between them
    // with its pieces joined.
    std::vector<std::string> events;

    void play(Reader& input) {
        while (client && !input.done()) {
            const auto op = static_cast<OpKind>(input.next() % opKinds);
            const size_t size = input.next();
            operate(op, size, input);
        }
        finish();
    }

private:
    static TlsClient::Options options() {
        TlsClient::Options made;
        made.hostName = "localhost";
        made.caFile = fixture().caFile.path();
        made.alpn = "xmpp-client";
        return made;
    }

    TlsClient::State state() const { return client->getState(); }

    void observe() {
        check(!ended);
        ++emissions;
    }

    // A call of the client; a slot's planned exception ends it. When the
    // run is compared with one without exceptions, the client is called
    // again at once (with no bytes), so that the server sees what it would
    // have seen; otherwise the next operation is the next call.
    template <typename Call>
    void guarded(Call call) {
        try {
            call();
        } catch (const SlotFailure&) {
            for (int tries = 0; resumeAtOnce && client && tries < 4; ++tries) {
                try {
                    client->pushFromNetwork(nullptr, 0);
                    break;
                } catch (const SlotFailure&) {}
            }
        }
    }

    void clientWrite(size_t size) {
        const std::string piece = clientText().substr(written, size);
        const bool accepted = state() != TlsClient::Closed && state() != TlsClient::Failed;
        if (accepted) {
            offered += piece;
            written += piece.size();
        }
        client->write(piece.data(), piece.size());
    }

    void clientClose() {
        if (state() == TlsClient::Handshaking || state() == TlsClient::Connected || state() == TlsClient::Idle)
            closedByClient = true;
        client->close();
    }

    // Hands the client up to size bytes of what the server sent (0: all).
    void pushToClient(size_t size) {
        toClient += server.takeToNetwork();
        const size_t len = size == 0 ? toClient.size() : std::min(size, toClient.size());
        const std::string piece = toClient.substr(0, len);
        toClient.erase(0, len);
        client->pushFromNetwork(piece.data(), piece.size());
    }

    void pushToServer(size_t size) {
        const size_t len = size == 0 ? toServer.size() : std::min(size, toServer.size());
        const std::string piece = toServer.substr(0, len);
        toServer.erase(0, len);
        if (!piece.empty()) server.push(piece.data(), piece.size());
    }

    void serverDoes(void (Run::*what)(size_t), size_t size) {
        if (serverBroken) return;
        try {
            (this->*what)(size);
        } catch (const std::runtime_error&) {
            serverBroken = true;  // the test server refused; it is left alone from now on
        }
    }
    void serverWrite(size_t size) {
        if (serverClosed) return;
        const std::string piece = serverText().substr(serverWritten, size);
        serverWritten += piece.size();
        server.write(piece);
    }
    void serverClose(size_t) {
        serverClosed = true;
        server.close();
    }
    void renegotiate(size_t) {
        if (!tls12 || !server.isEstablished() || serverClosed) return;
        renegotiated = true;
        server.requestRenegotiation();
    }

    void operate(OpKind op, size_t size, Reader& input) {
        switch (op) {
            case Start:
                guarded([&] { client->start(); });
                break;
            case ClientWrite:
                guarded([&] { clientWrite(size * 64); });
                break;
            case ClientClose:
                guarded([&] { clientClose(); });
                break;
            case ToServer:
                serverDoes(&Run::pushToServer, size * 16);
                break;
            case ToClient:
                guarded([&] { pushToClient(size * 16); });
                break;
            case ServerWrite:
                serverDoes(&Run::serverWrite, size * 64);
                break;
            case ServerClose:
                serverDoes(&Run::serverClose, 0);
                break;
            case Renegotiate:
                serverDoes(&Run::renegotiate, 0);
                break;
            case Alter:
                // One bit of the server's next bytes flipped on the way.
                toClient += server.takeToNetwork();
                if (!toClient.empty()) {
                    toClient[size % toClient.size()] ^= static_cast<char>(1 + input.next() % 255);
                    tampered = true;
                }
                break;
            case Inject: {
                std::string bytes;
                for (size_t i = 0; i < size % 32 && !input.done(); ++i) bytes += static_cast<char>(input.next());
                tampered = tampered || !bytes.empty();
                guarded([&] { client->pushFromNetwork(bytes.data(), bytes.size()); });
                break;
            }
            default:
                break;
        }
    }

    void act() {
        const unsigned point = emissions - 1;
        for (Action& action : actions) {
            if (action.point != point || quiet) continue;
            action.point = ~0u;  // once
            switch (action.kind) {
                case Write:
                    clientWrite(action.size * 16);
                    break;
                case Close:
                    clientClose();
                    break;
                case Push:
                    pushToClient(action.size * 16);
                    break;
                case Throw:
                    throw SlotFailure{};
                case Destroy:
                    client.reset();
                    return;
                default:
                    break;
            }
        }
    }

    // Carries every byte both ways with the slots quiet, then checks the end.
    void finish() {
        quiet = true;
        for (int round = 0; client && round < 64; ++round) {
            const bool moved = !toServer.empty() || !toClient.empty();
            guarded([&] { client->pushFromNetwork(nullptr, 0); });
            serverDoes(&Run::pushToServer, 0);
            guarded([&] { pushToClient(0); });
            if (!moved && toServer.empty() && toClient.empty()) break;
        }
        check(received.size() <= serverWritten && serverText().compare(0, received.size(), received) == 0);
        check(offered.compare(0, server.received().size(), server.received()) == 0);
        if (!client) return;
        const bool serverWhole = !serverBroken && !serverClosed && !renegotiated && server.failure().empty();
        switch (state()) {
            case TlsClient::Idle:
                check(emissions == 0);
                break;
            case TlsClient::Handshaking:
                check(connected == 0 && !(serverWhole && !tampered));
                break;
            case TlsClient::Connected:
                check(connected == 1 && errors == 0 && closes == 0);
                if (serverWhole && !tampered) check(received.size() == serverWritten && server.received() == offered);
                break;
            case TlsClient::Closed:
                check(errors == 0 && (closedByClient || closes == 1));
                break;
            case TlsClient::Failed:
                check(errors == 1 && closes == 0 && client->getFailure() != TlsClient::Failure::None);
                break;
        }
    }

    const bool resumeAtOnce;
    test::TlsServer server;
    std::unique_ptr<TlsClient> client;
    std::vector<Action> actions;
    const bool tls12;
    std::string toServer, toClient;
    std::string received;  // the client's plaintext
    std::string offered;   // what the client took to send
    size_t written = 0, serverWritten = 0;
    unsigned emissions = 0;
    int connected = 0, errors = 0, closes = 0;
    bool ended = false, quiet = false, closedByClient = false;
    bool serverBroken = false, serverClosed = false, renegotiated = false, tampered = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fixture();
    serverText();
    clientText();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader header(data, size);
    const uint8_t shape = header.next();
    std::vector<Action> actions;
    bool onlyThrows = true;
    for (int i = 0; i < (shape >> 2 & 3); ++i) {
        const unsigned point = header.next();
        const auto kind = static_cast<ActionKind>(header.next() % actionKinds);
        actions.push_back({point, kind, header.next()});
        onlyThrows = onlyThrows && kind == Throw;
    }
    const size_t used = std::min(size, 1 + 3 * actions.size());
    Reader ops(data + used, size - used);
    Run run(shape & 1, shape & 2, actions, onlyThrows);
    run.play(ops);
    if (!onlyThrows || actions.empty()) return 0;
    // Slots that only throw change nothing the application sees.
    Reader again(data + used, size - used);
    Run plain(shape & 1, shape & 2, {}, false);
    plain.play(again);
    check(plain.events == run.events);
    return 0;
}
