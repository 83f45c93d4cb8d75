/*
 * Runs the TLS client against an in-process server and checks its notices, its plaintext, its
 * state and the bytes it puts on the network. A case builds a server, a client and a recorder,
 * joins both ends with a TlsLink, calls start(), and lets run() carry bytes between them; where
 * the order of delivery matters, it moves the records by hand instead. Plaintext written before
 * start() is held until the handshake succeeds and is dropped when it fails. The last part replays
 * scripted exchanges and makes a slot throw or destroy the client at each emission in turn.
 */
#include <corvane/TlsClient.h>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/conf.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "support/CaseName.h"
#include "support/TestCertificates.h"
#include "support/TlsServer.h"

using corvane::TlsClient;
using test::CertificateAuthority;
using test::Identity;
using test::TemporaryFile;
using test::TlsLink;
using test::TlsServer;
using Lines = std::vector<std::string>;

namespace {

// The authorities are made once: key generation is the slow part of a case.
struct Authorities {
    CertificateAuthority trusted{"corvane test authority"};
    CertificateAuthority stranger{"another authority"};
    // Built from the authority above it, so it has to stay declared after it.
    TemporaryFile trustedFile{trusted.pem()};
};

const Authorities& authorities() {
    // Made on the first call and shared by the cases, so the CA file stays on disk while they run.
    static const Authorities made;
    return made;
}

// An empty path selects the system's certificate store instead of a file.
TlsClient::Options trusting(const std::string& caFile = authorities().trustedFile.path()) {
    TlsClient::Options options;
    options.hostName = "localhost";
    options.caFile = caFile;
    return options;
}

// Everything a client signals but the bytes for the network, in order; the
// plaintext is collected on its own, since its pieces depend on the records.
struct Recorder {
    // The slots keep a pointer to this object, so it must not be copied or moved, and has to exist
    // as long as the client may signal.
    explicit Recorder(TlsClient& client) {
        client.sigConnected.connect([this] { log.push_back("connected"); });
        client.sigClosed.connect([this] { log.push_back("closed"); });
        client.sigError.connect([this](const std::string& reason) { log.push_back("error " + reason); });
        client.sigToApplication.connect([this](const char* data, std::size_t len) { plaintext.append(data, len); });
    }
    Lines log;
    std::string plaintext;
};

// The wording comes from the OpenSSL library itself, so the expectation follows whatever text the
// linked library has for the verdict.
std::string verificationFailure(long verdict) {
    return "error certificate verification failed for localhost: " +
           std::string(X509_verify_cert_error_string(verdict));
}

// The content types of the TLS records in bytes (20 change_cipher_spec,
// 21 alert, 22 handshake, 23 application_data).
std::set<int> recordTypes(const std::string& bytes) {
    std::set<int> types;
    // Each record starts with five bytes: type, two for the version, two for the length. An
    // incomplete header at the end is left out.
    for (std::size_t at = 0; at + 5 <= bytes.size();) {
        types.insert(static_cast<unsigned char>(bytes[at]));
        // The length is big-endian: bytes 1 and 4 mean 1 * 256 + 4 = 260, so the next record
        // starts 265 bytes on. The casts keep bytes above 127 from turning negative where char is
        // signed.
        at += 5 + (static_cast<unsigned char>(bytes[at + 3]) << 8 | static_cast<unsigned char>(bytes[at + 4]));
    }
    return types;
}

// A long text that no two pieces of which look alike, so that a lost, doubled
// or reordered piece shows.
std::string numbered(const char* prefix, int count) {
    std::string text;
    // With prefix "up" and count 3 this gives "up0;up1;up2;".
    for (int i = 0; i < count; ++i) text += prefix + std::to_string(i) + ";";
    return text;
}

class TlsClientChunks : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TlsClientChunks, VerifiedServerCarriesPlaintextBothWays) {
    TlsServer server(authorities().trusted.issue("localhost"));
    TlsClient testling(trusting());
    Recorder recorder(testling);
    TlsLink link(testling, server, GetParam());

    // Written before start(), so it has to be held and then sent as the first plaintext after the
    // handshake.
    testling.write("<stream:stream to='localhost'>", 30);
    testling.start();
    EXPECT_EQ(TlsClient::Handshaking, testling.getState());
    link.run();
    EXPECT_EQ(Lines({"connected"}), recorder.log);
    EXPECT_EQ(TlsClient::Connected, testling.getState());
    EXPECT_EQ("TLSv1.3", testling.getProtocol());
    EXPECT_EQ("localhost", server.serverName());
    EXPECT_EQ("<stream:stream to='localhost'>", server.received());

    // Many records each way.
    const std::string upstream = numbered("up", 20000);
    // The upstream text is 148890 bytes and this one 188890. A TLS record holds at most 16384
    // bytes of plaintext, so they need at least 10 and 12 records.
    const std::string downstream = numbered("down", 20000);
    testling.write(upstream.data(), upstream.size());
    server.write(downstream);
    link.run();
    EXPECT_EQ("<stream:stream to='localhost'>" + upstream, server.received());
    EXPECT_EQ(downstream, recorder.plaintext);
    EXPECT_EQ(Lines({"connected"}), recorder.log);
    EXPECT_EQ("", testling.getError());
}

INSTANTIATE_TEST_SUITE_P(Pieces, TlsClientChunks, ::testing::Values(0, 1, 7), test::PieceSizeName());

// The client has to stop at the failed check: one error notice, no plaintext in either direction,
// and nothing sent after the notice. Each bad certificate is tried with a server that has no
// version limit and with one held to TLS 1.2.
TEST(TlsClient, CertificateThatFailsVerificationEndsTheConnectionBeforeAnyPlaintext) {
    const CertificateAuthority& trusted = authorities().trusted;
    const CertificateAuthority& stranger = authorities().stranger;
    struct Case {
        const char* name;
        // A function, because each case is played twice and each server is given an identity of
        // its own.
        std::function<Identity()> identity;
        std::string caFile;
        long verdict;
    };
    const std::string caFile = authorities().trustedFile.path();
    const Case cases[] = {
        {"issued by another authority", [&] { return stranger.issue("localhost"); }, caFile,
         X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {"another authority's chain sent along",
         [&] {
             // Sending the foreign root along changes the verdict. OpenSSL then finds a complete
             // chain ending in a self-signed certificate it does not trust, instead of a missing
             // issuer.
             Identity identity = stranger.issue("localhost");
             identity.chain.push_back(stranger.copy());
             return identity;
         },
         caFile, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN},
        {"issued for another name", [&] { return trusted.issue("elsewhere.example"); }, caFile,
         X509_V_ERR_HOSTNAME_MISMATCH},
        {"expired", [&] { return trusted.issue("localhost", -30, -1); }, caFile, X509_V_ERR_CERT_HAS_EXPIRED},
        {"not valid yet", [&] { return trusted.issue("localhost", 1, 30); }, caFile, X509_V_ERR_CERT_NOT_YET_VALID},
        {"the system's store does not know the authority", [&] { return trusted.issue("localhost"); }, "",
         X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
    };
    for (const Case& c : cases) {
        // Under TLS 1.2 the client's records before its Finished are in the
        // clear, so their types show that no application data went out.
        for (int maxVersion : {0, TLS1_2_VERSION}) {
            // A maximum of 0 sets no limit, which ends in TLS 1.3.
            SCOPED_TRACE(std::string(c.name) + (maxVersion ? ", TLS 1.2" : ", TLS 1.3"));
            TlsServer server(c.identity(), maxVersion);
            TlsClient testling(trusting(c.caFile));
            Recorder recorder(testling);
            TlsLink link(testling, server);
            std::size_t sentBeforeError = 0;
            testling.sigError.connect([&](const std::string&) {
                // Notes how much had gone out when the error was signalled, the alert included.
                // The comparison further down shows that neither this write nor a later call added
                // a byte.
                sentBeforeError = link.clientSent().size();
                testling.write("<password>from the slot</password>", 34);
            });

            // Both ends have plaintext waiting before the handshake begins, so a client that let
            // any through too early would show it.
            testling.write("<password>held</password>", 25);
            server.write("<features/>");
            testling.start();
            link.run();
            // Writing and closing after the failure must have no effect; the second run() would
            // carry anything they sent.
            testling.write("<password>afterwards</password>", 31);
            testling.close();
            link.run();

            const std::string reason = verificationFailure(c.verdict);
            // The whole log is one line, so the failure brings neither "connected" nor "closed"
            // with it.
            EXPECT_EQ(Lines({reason}), recorder.log);
            // Drops the recorder's "error " prefix, which is six characters.
            EXPECT_EQ(reason.substr(6), testling.getError());
            EXPECT_EQ(TlsClient::Failure::Certificate, testling.getFailure());
            EXPECT_EQ(TlsClient::Failed, testling.getState());
            EXPECT_EQ("", testling.getProtocol());
            EXPECT_EQ("", recorder.plaintext);
            EXPECT_EQ(sentBeforeError, link.clientSent().size());
            EXPECT_FALSE(server.isEstablished());
            EXPECT_EQ("", server.received());
            // In TLS 1.3 encrypted handshake records and alerts carry type 23 as well, so the
            // check would say nothing there. Under TLS 1.2 the absence of 20 also shows that the
            // client never got as far as its Finished.
            if (maxVersion) {
                // TLS 1.2 shows the record types: handshake and alert only.
                EXPECT_EQ(std::set<int>({21, 22}), recordTypes(link.clientSent()));
            }
        }
    }
}

// An empty protocol marks a case that must fail, and the later expectations are derived from it.
// In the failing cases the server shares no version with the client and answers with an alert,
// which the client reports in OpenSSL's words.
TEST(TlsClient, ProtocolVersions) {
    struct Case {
        const char* name;
        int serverMaxVersion;
        TlsClient::Version clientMinimum;
        Lines log;
        std::string protocol;
    };
    const Case cases[] = {
        {"a TLS 1.2 server", TLS1_2_VERSION, TlsClient::Version::Tls12, {"connected"}, "TLSv1.2"},
        {"TLS 1.3 wanted from a TLS 1.2 server",
         TLS1_2_VERSION,
         TlsClient::Version::Tls13,
         {"error TLS handshake failed: tlsv1 alert protocol version"},
         ""},
        {"a TLS 1.1 server",
         TLS1_1_VERSION,
         TlsClient::Version::Tls12,
         {"error TLS handshake failed: tlsv1 alert protocol version"},
         ""},
        {"TLS 1.3 wanted from a TLS 1.3 server", 0, TlsClient::Version::Tls13, {"connected"}, "TLSv1.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer server(authorities().trusted.issue("localhost"), c.serverMaxVersion);
        TlsClient::Options options = trusting();
        options.minimumVersion = c.clientMinimum;
        TlsClient testling(options);
        Recorder recorder(testling);
        TlsLink link(testling, server);
        // Held during the handshake: it reaches the server when a version is agreed and must not
        // when none is.
        testling.write("hello", 5);
        testling.start();
        link.run();
        EXPECT_EQ(c.log, recorder.log);
        EXPECT_EQ(c.protocol, testling.getProtocol());
        EXPECT_EQ(c.protocol.empty() ? TlsClient::Failure::Handshake : TlsClient::Failure::None, testling.getFailure());
        EXPECT_EQ(c.protocol.empty() ? "" : "hello", server.received());
    }
}

// checkOptions() finds what start() would refuse, before any byte is sent.
TEST(TlsClient, SetUpFailuresSendNothing) {
    // A readable file with no certificate in it, to tell this failure apart from a missing file.
    const TemporaryFile notPem("this is no certificate\n");
    struct Case {
        const char* name;
        std::string hostName;
        std::string caFile;
        std::string alpn;
        std::string error;
    };
    // The lengths of 256 are one above the limit of 255. A name with a NUL byte is refused because
    // code that reads it as a C string would see only "local".
    const Case cases[] = {
        {"no host name", "", "", "", "TLS set-up failed: no host name to check the server's certificate against"},
        {"a CA file that does not exist", "localhost", "/nonexistent/ca.pem", "",
         "TLS set-up failed: cannot load the CA file /nonexistent/ca.pem: No such file or directory"},
        {"a CA file without certificates", "localhost", notPem.path(), "",
         "TLS set-up failed: cannot load the CA file " + notPem.path() + ": no certificate or crl found"},
        {"a host name too long for the server name", std::string(256, 'h'), "", "",
         "TLS set-up failed: the host name is longer than 255 bytes"},
        {"a host name with a NUL byte", std::string("local\0host", 10), "", "",
         "TLS set-up failed: the host name holds a NUL byte"},
        {"an ALPN name too long for its length byte", "localhost", "", std::string(256, 'x'),
         "TLS set-up failed: the ALPN protocol name is longer than 255 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsClient::Options options;
        options.hostName = c.hostName;
        options.caFile = c.caFile;
        options.alpn = c.alpn;
        // checkOptions() returns the reason alone; start() puts "TLS set-up failed: " in front of
        // it.
        EXPECT_EQ(c.error.substr(std::string("TLS set-up failed: ").size()), TlsClient::checkOptions(options));
        TlsClient testling(options);
        Recorder recorder(testling);
        std::string sent;
        // Collects the bytes directly, as there is no server in this case to send them to.
        testling.sigToNetwork.connect([&](const char* data, std::size_t len) { sent.append(data, len); });
        testling.write("held", 4);
        testling.start();
        testling.write("afterwards", 10);
        // Five bytes shaped like the header of an empty handshake record. A failed client must
        // ignore them: no second error and no answer.
        testling.pushFromNetwork("\x16\x03\x03\x00\x00", 5);
        EXPECT_EQ(Lines({"error " + c.error}), recorder.log);
        EXPECT_EQ(c.error, testling.getError());
        EXPECT_EQ(TlsClient::Failure::Setup, testling.getFailure());
        EXPECT_EQ(TlsClient::Failed, testling.getState());
        EXPECT_EQ("", sent);
    }
}

TEST(TlsClient, UsableOptionsPassTheCheck) {
    // The empty path stands for the system's store, so both ways of choosing trusted certificates
    // pass the check.
    for (const std::string& caFile : {authorities().trustedFile.path(), std::string()}) {
        SCOPED_TRACE(caFile.empty() ? "the system's store" : "a CA file");
        TlsClient::Options options = trusting(caFile);
        options.alpn = "xmpp-client";
        EXPECT_EQ("", TlsClient::checkOptions(options));
    }
}

// A server that is not speaking TLS, or a connection that is tampered with,
// ends the connection; nothing passes afterwards.
TEST(TlsClient, BrokenBytesFromTheNetworkEndTheConnection) {
    {
        SCOPED_TRACE("an XML answer to the client's hello");
        TlsClient testling(trusting());
        Recorder recorder(testling);
        testling.start();
        const std::string answer = "<stream:error><not-authorized/></stream:error>";
        // OpenSSL reads the start of the XML as a record header and finds no TLS version there,
        // hence the wording of the error.
        testling.pushFromNetwork(answer.data(), answer.size());
        EXPECT_EQ(Lines({"error TLS handshake failed: wrong version number"}), recorder.log);
        EXPECT_EQ(TlsClient::Failure::Handshake, testling.getFailure());
        EXPECT_EQ(TlsClient::Failed, testling.getState());
    }
    {
        SCOPED_TRACE("a record altered on the way");
        TlsServer server(authorities().trusted.issue("localhost"));
        TlsClient testling(trusting());
        Recorder recorder(testling);
        TlsLink link(testling, server);
        testling.start();
        link.run();
        server.write("<message>first</message>");
        // Taken out of the server by hand, so that the link does not deliver it before it is
        // altered.
        std::string record = server.takeToNetwork();
        // Flips one bit at the end of the record, where TLS 1.3 has the authentication tag. The
        // check covers the whole record, so none of its plaintext may come out.
        record[record.size() - 1] ^= 1;
        std::string sent = link.clientSent();
        testling.pushFromNetwork(record.data(), record.size());
        server.write("<message>second</message>");
        const std::string next = server.takeToNetwork();
        // This record is intact but follows the broken one, and must be ignored just the same.
        testling.pushFromNetwork(next.data(), next.size());
        testling.write("<message>answer</message>", 25);
        EXPECT_EQ(Lines({"connected", "error TLS connection failed: decryption failed or bad record mac"}),
                  recorder.log);
        EXPECT_EQ("", recorder.plaintext);
        EXPECT_EQ(TlsClient::Failure::Connection, testling.getFailure());
        EXPECT_EQ(TlsClient::Failed, testling.getState());
        // Only the alert went out.
        EXPECT_GT(link.clientSent().size(), sent.size());
        // Delivers what the client sent after the failure. The server receives no plaintext, so
        // the answer written above was not sent.
        link.run();
        EXPECT_EQ("", server.received());
    }
}

TEST(TlsClient, CloseDuringTheHandshakeDropsTheHeldPlaintextAndSendsNothingMore) {
    TlsServer server(authorities().trusted.issue("localhost"));
    TlsClient testling(trusting());
    Recorder recorder(testling);
    TlsLink link(testling, server);
    testling.write("<password>held</password>", 25);
    testling.start();
    // start() sends the hello at once, so this is the size of everything sent before the close.
    const std::size_t hello = link.clientSent().size();
    testling.close();
    // A start() after close() must not revive the client. The log stays empty too: closing from
    // the application's side is not signalled back.
    testling.start();
    link.run();
    EXPECT_EQ(hello, link.clientSent().size());
    EXPECT_EQ(TlsClient::Closed, testling.getState());
    EXPECT_EQ(Lines(), recorder.log);
    EXPECT_FALSE(server.isEstablished());
}

class TlsClientConnected : public ::testing::Test {
protected:
    // Members are constructed in the order they are declared, so the recorder and the link are
    // attached before this handshake runs. That is why each log in these cases begins with
    // "connected".
    TlsClientConnected() {
        testling.start();
        link.run();
    }

    TlsServer server{authorities().trusted.issue("localhost")};
    TlsClient testling{trusting()};
    Recorder recorder{testling};
    // Refers to the client and the server, so it is declared after both and destroyed before them.
    TlsLink link{testling, server};
};

// The server's text arrives after close() and is discarded, while the server still learns of the
// orderly end. No "closed" notice appears, since that one reports a close by the other side.
TEST_F(TlsClientConnected, CloseSendsCloseNotifyAndNothingPassesAfterwards) {
    testling.close();
    testling.write("late", 4);
    server.write("after the close");
    link.run();
    EXPECT_TRUE(server.peerClosed());
    EXPECT_EQ("", server.received());
    EXPECT_EQ("", recorder.plaintext);
    EXPECT_EQ(Lines({"connected"}), recorder.log);
    EXPECT_EQ(TlsClient::Closed, testling.getState());
}

// The plaintext sent ahead of the close_notify is delivered before the end is reported, and the
// client answers with a close_notify of its own.
TEST_F(TlsClientConnected, ServersCloseNotifyIsAnsweredAndReported) {
    server.write("<presence type='unavailable'/>");
    server.close();
    link.run();
    EXPECT_EQ("<presence type='unavailable'/>", recorder.plaintext);
    EXPECT_EQ(Lines({"connected", "closed"}), recorder.log);
    EXPECT_EQ(TlsClient::Closed, testling.getState());
    EXPECT_TRUE(server.peerClosed());
    const std::size_t sent = link.clientSent().size();
    testling.write("late", 4);
    EXPECT_EQ(sent, link.clientSent().size());
}

TEST_F(TlsClientConnected, SlotsAnswerAndCloseFromInsideThePlaintextSignal) {
    // The first write has to go out ahead of the close_notify, and the second comes too late. All
    // three calls run while the client is still inside its own signal.
    testling.sigToApplication.connect([this](const char*, std::size_t) {
        testling.write("pong", 4);
        testling.close();
        testling.write("late", 4);
    });
    server.write("ping");
    link.run();
    EXPECT_EQ("pong", server.received());
    EXPECT_TRUE(server.peerClosed());
    EXPECT_EQ(TlsClient::Closed, testling.getState());
}

TEST_F(TlsClientConnected, ExceptionFromASlotPassesOutAndTheNextCallGoesOn) {
    bool thrown = false;
    // Connected after the recorder's slot, so the recorder has stored the first message before
    // this one throws.
    testling.sigToApplication.connect([&](const char*, std::size_t) {
        testling.write("answer;", 7);
        if (!thrown) {
            thrown = true;
            throw std::runtime_error("slot failed");
        }
    });
    server.write("<message>first</message>");
    std::string records = server.takeToNetwork();
    server.write("<message>second</message>");
    // Both records go in with a single push, so the second is still waiting inside the client when
    // the first one's slot throws.
    records += server.takeToNetwork();
    EXPECT_THROW(testling.pushFromNetwork(records.data(), records.size()), std::runtime_error);
    EXPECT_EQ(TlsClient::Connected, testling.getState());
    testling.write("next;", 5);
    link.run();
    EXPECT_EQ("<message>first</message><message>second</message>", recorder.plaintext);
    // The first "answer;" was written before the throw. write("next;") is the call that resumes
    // the work: its own text goes out, then the second message is delivered and draws the last
    // "answer;".
    EXPECT_EQ("answer;next;answer;", server.received());
}

// Under TLS 1.2 a HelloRequest makes the client answer (it refuses to
// renegotiate) between two records of plaintext; the answer's slot throws,
// and the application closes at once. The plaintext received before the
// close still arrives, first.
TEST(TlsClient, CloseAfterAThrowingSlotComesAfterThePlaintextItHeldUp) {
    // Held to TLS 1.2 because TLS 1.3 has no HelloRequest.
    TlsServer server(authorities().trusted.issue("localhost"), TLS1_2_VERSION);
    TlsClient testling(trusting());
    Recorder recorder(testling);
    TlsLink link(testling, server);
    testling.start();
    link.run();
    bool armed = true;
    // Connected after the link, whose slot has therefore seen the bytes before this one throws. It
    // throws once, so the close_notify can go out later.
    testling.sigToNetwork.connect([&](const char*, std::size_t) {
        if (armed) {
            armed = false;
            throw std::runtime_error("slot failed");
        }
    });
    server.write("<message>before</message>");
    server.requestRenegotiation();
    server.write("<message>after</message>");
    const std::string records = server.takeToNetwork();
    // The throw comes from sending the refusal, which falls between the two messages. Only the
    // first has been delivered at this point.
    EXPECT_THROW(testling.pushFromNetwork(records.data(), records.size()), std::runtime_error);
    EXPECT_EQ("<message>before</message>", recorder.plaintext);
    const std::size_t sent = link.clientSent().size();
    // close() first hands over the message that was held up and only then closes; dropping it
    // would lose data received before the close.
    testling.close();
    EXPECT_EQ("<message>before</message><message>after</message>", recorder.plaintext);
    EXPECT_EQ(TlsClient::Closed, testling.getState());
    EXPECT_GT(link.clientSent().size(), sent);  // the close_notify
    EXPECT_EQ(Lines({"connected"}), recorder.log);
}

// The session sends its new stream header from inside sigConnected: it goes
// out after what was written while the handshake ran.
TEST(TlsClient, WritesFromSigConnectedFollowTheHeldPlaintext) {
    TlsServer server(authorities().trusted.issue("localhost"));
    TlsClient testling(trusting());
    TlsLink link(testling, server);
    testling.sigConnected.connect([&] { testling.write("<stream:stream>", 15); });
    testling.write("held;", 5);
    testling.start();
    link.run();
    EXPECT_EQ("held;<stream:stream>", server.received());
}

// Bytes carried back at once from inside sigToNetwork: the client takes them
// after the running emission, so every slot sees the bytes for the network
// whole and in the order they are sent.
TEST(TlsClient, PushFromInsideSigToNetwork) {
    TlsServer server(authorities().trusted.issue("localhost"));
    TlsClient testling(trusting());
    Recorder recorder(testling);
    std::string toServer;
    std::string seenLater;
    // This slot plays the network. It feeds the server and returns its answer while the client is
    // still emitting, so start() alone completes the handshake.
    testling.sigToNetwork.connect([&](const char* data, std::size_t len) {
        toServer.append(data, len);
        server.push(data, len);
        const std::string answer = server.takeToNetwork();
        testling.pushFromNetwork(answer.data(), answer.size());
    });
    // Connected second, so it sees each emission after the slot above has pushed the answer back.
    // If the client acted on that push at once, the bytes it caused would reach this slot ahead of
    // the current ones and the two strings would differ.
    testling.sigToNetwork.connect([&](const char* data, std::size_t len) { seenLater.append(data, len); });
    testling.write("hello", 5);
    testling.start();
    EXPECT_EQ(Lines({"connected"}), recorder.log);
    EXPECT_EQ("hello", server.received());
    EXPECT_EQ(toServer, seenLater);
    server.write("world");
    const std::string answer = server.takeToNetwork();
    testling.pushFromNetwork(answer.data(), answer.size());
    EXPECT_EQ("world", recorder.plaintext);
}

TEST(TlsClient, OffersTheApplicationProtocolItIsGiven) {
    struct Case {
        std::string alpn;
        std::string offered;
    };
    // ALPN puts a length byte before each name: 0x0b is 11, the length of "xmpp-client". The hex
    // escape ends where it should because x is not a hex digit. An empty name means no offer at
    // all.
    const Case cases[] = {{"", ""}, {"xmpp-client", "\x0bxmpp-client"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpn);
        TlsServer server(authorities().trusted.issue("localhost"));
        TlsClient::Options options = trusting();
        options.alpn = c.alpn;
        TlsClient testling(options);
        TlsLink link(testling, server);
        testling.start();
        link.run();
        EXPECT_EQ(TlsClient::Connected, testling.getState());
        EXPECT_EQ(c.offered, server.offeredProtocols());
    }
}

// The system's OpenSSL configuration replaced, while this lives, by one at
// security level 0 (as some systems ship): contexts made meanwhile start
// from it.
class LaxSystemConfiguration {
public:
    LaxSystemConfiguration() {
        // OpenSSL loads the system's configuration once, on first use; after that it is ours to replace.
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG, nullptr);
        // The settings already in place are dropped first, so that the file loaded next is the one
        // in force.
        CONF_modules_unload(0);
        loaded = CONF_modules_load_file(file.path().c_str(), nullptr, 0) == 1;
    }
    // Unloads the lax settings and reads the standard configuration file again, so later cases get
    // the system's own settings. A system without such a file is not an error.
    ~LaxSystemConfiguration() {
        CONF_modules_unload(0);
        CONF_modules_load_file(nullptr, nullptr, CONF_MFLAGS_IGNORE_MISSING_FILE);
    }
    // A copy would restore the system's configuration a second time, while the other object still
    // counts on the lax one.
    LaxSystemConfiguration(const LaxSystemConfiguration&) = delete;
    LaxSystemConfiguration& operator=(const LaxSystemConfiguration&) = delete;

    // True when a context made now would take keys and signatures of any strength.
    bool inForce() const {
        // libssl applies its system defaults when a context is created, so a new one has to be
        // made to see them. SSL_CTX_free() accepts null, which covers a failed creation.
        SSL_CTX* probe = SSL_CTX_new(TLS_client_method());
        const bool lax = loaded && probe && SSL_CTX_get_security_level(probe) == 0;
        SSL_CTX_free(probe);
        return lax;
    }

private:
    // The sections lead from one to the next down to system_default, which libssl applies to new
    // contexts. The file has to exist before the constructor's body loads it, and as a member it
    // does.
    TemporaryFile file{
        "openssl_conf = lax\n[lax]\nssl_conf = lax_ssl\n[lax_ssl]\nsystem_default = lax_default\n"
        "[lax_default]\nCipherString = DEFAULT:@SECLEVEL=0\n"};
    bool loaded = false;
};

TEST(TlsClient, WeakKeysAndSignaturesAreRefusedWhateverTheSystemAllows) {
    LaxSystemConfiguration lax;
    // Without the lax settings in force, a refusal could come from the system's own defaults and
    // would say nothing about the client.
    ASSERT_TRUE(lax.inForce());
    // An authority of its own, so that the client's context is made now.
    const CertificateAuthority authority("lax system authority");
    const TemporaryFile caFile(authority.pem());
    struct Case {
        const char* name;
        int rsaBits;
        const char* digest;
        // X509_V_OK marks the control case. A 2048-bit key from the same authority must pass,
        // which shows that the others fail for their strength and not because of the replaced
        // configuration.
        long verdict;
    };
    const Case cases[] = {
        {"a 1024-bit RSA key", 1024, "SHA256", X509_V_ERR_EE_KEY_TOO_SMALL},
        {"a SHA-1 signature", 0, "SHA1", X509_V_ERR_CA_MD_TOO_WEAK},
        {"a 2048-bit RSA key", 2048, "SHA256", X509_V_OK},
    };
    for (const Case& c : cases) {
        for (int maxVersion : {0, TLS1_2_VERSION}) {
            SCOPED_TRACE(std::string(c.name) + (maxVersion ? ", TLS 1.2" : ", TLS 1.3"));
            TlsServer server(authority.issueWith("localhost", c.rsaBits, c.digest), maxVersion);
            TlsClient testling(trusting(caFile.path()));
            Recorder recorder(testling);
            TlsLink link(testling, server);
            testling.write("<password>held</password>", 25);
            testling.start();
            link.run();
            if (c.verdict == X509_V_OK) {
                EXPECT_EQ(Lines({"connected"}), recorder.log);
                // The rest of the loop checks a refusal, which does not apply to the control case.
                continue;
            }
            EXPECT_EQ(Lines({verificationFailure(c.verdict)}), recorder.log);
            EXPECT_EQ(TlsClient::Failure::Certificate, testling.getFailure());
            EXPECT_EQ("", server.received());
        }
    }
}

// Scripted exchanges with the in-process server, played again with a slot
// that throws, or destroys the client, at each emission in turn.
enum class Fault { None, Throw, Destroy };

struct Outcome {
    // Joined so that runs can be compared even if the plaintext arrives in different pieces.
    Lines events;  // notices and plaintext, its pieces joined
    std::string serverReceived;
    int emissions = 0;  // of any signal
    int throws = 0;
};

// A step does what the server does, then makes at most one call of the client.
using Step = std::function<void(TlsClient&, TlsServer&)>;

// Holds all that is needed to start from nothing, since one script is played once for every
// emission and every fault.
struct Script {
    const char* name;
    std::function<Identity()> identity;
    int maxVersion;
    std::vector<Step> steps;
};

// Plays the script from the beginning with a new server and client and applies the fault at
// emission number "at", counted from 0. With Fault::None and -1 no emission matches, which gives
// the undisturbed run the others are compared with.
Outcome play(const Script& script, Fault fault, int at) {
    TlsServer server(script.identity(), script.maxVersion);
    // Held by pointer so that a slot can destroy the client in the middle of one of its signals.
    auto client = std::make_unique<TlsClient>(trusting());
    Outcome outcome;
    std::string toServer;
    client->sigConnected.connect([&] { outcome.events.push_back("connected"); });
    client->sigClosed.connect([&] { outcome.events.push_back("closed"); });
    client->sigError.connect([&](const std::string& reason) { outcome.events.push_back("error " + reason); });
    client->sigToApplication.connect([&](const char* data, std::size_t len) {
        // Adds to the last entry if that is plaintext and opens a new one otherwise: "connected",
        // pieces "ab" and "cd", then "closed" become three entries, the middle one "text abcd".
        if (outcome.events.empty() || outcome.events.back().compare(0, 5, "text ") != 0)
            outcome.events.push_back("text ");
        outcome.events.back().append(data, len);
    });
    client->sigToNetwork.connect([&](const char* data, std::size_t len) { toServer.append(data, len); });
    // Connected last, so every other slot has seen the emission.
    auto fire = [&](auto&&...) {
        // The old count is compared and then raised, so 0 hits the first emission. Each signal
        // gets a copy of this lambda, but they all share the one counter by reference.
        if (outcome.emissions++ != at) return;
        if (fault == Fault::Throw) throw std::runtime_error("slot failed");
        // Destroys the client along with the signal being emitted, so it is the last thing this
        // slot does.
        client.reset();
    };
    client->sigConnected.connect(fire);
    client->sigClosed.connect(fire);
    client->sigError.connect(fire);
    client->sigToApplication.connect(fire);
    client->sigToNetwork.connect(fire);

    // Catches just the exception the slot throws and counts it. Any other exception leaves play()
    // and fails the test.
    auto guarded = [&](const std::function<void()>& call) {
        try {
            call();
            return true;
        } catch (const std::runtime_error&) {
            ++outcome.throws;
            return false;
        }
    };
    auto carry = [&] {
        // Goes on until a round moves nothing in either direction. The client is checked each time
        // because a push may have destroyed it.
        for (bool moved = true; moved && client;) {
            std::string bytes;
            // Empties toServer before anything else runs, since the push to the client further
            // down can append new bytes to it.
            bytes.swap(toServer);
            if (!bytes.empty()) server.push(bytes.data(), bytes.size());
            const std::string back = server.takeToNetwork();
            if (!back.empty()) client->pushFromNetwork(back.data(), back.size());
            moved = !bytes.empty() || !back.empty();
        }
    };
    for (const Step& step : script.steps) {
        // The step itself may throw or destroy the client. Once the client is gone, the remaining
        // steps are skipped.
        if (client) guarded([&] { step(*client, server); });
        // A call with no bytes emits what a throw left owed, then the bytes go on.
        for (int tries = 0; tries < 3 && client; ++tries)
            if (guarded([&] {
                    // If the fault strikes in here, the next try starts over with the same empty
                    // call. The fault fires once per play, so one retry is enough.
                    client->pushFromNetwork(nullptr, 0);
                    carry();
                }))
                break;
    }
    outcome.serverReceived = server.received();
    return outcome;
}

const std::vector<Script>& scripts() {
    const CertificateAuthority& trusted = authorities().trusted;
    const std::string upstream = numbered("up", 4000);
    // 34890 bytes, and the text above 26890, both more than the 16384 that one record holds.
    // Faults can therefore strike between two pieces of the same text.
    const std::string downstream = numbered("down", 4000);
    // The scripts outlive this call, so the steps that need the two texts copy them. The authority
    // may be captured by reference because it lives in the shared static object.
    static const std::vector<Script> made = {
        {"TLS 1.3, both ways, closed by the server",
         [&] { return trusted.issue("localhost"); },
         0,
         {[](TlsClient& c, TlsServer& s) {
              s.write("<features/>");
              c.write("held;", 5);
          },
          [](TlsClient& c, TlsServer&) { c.start(); },
          [=](TlsClient& c, TlsServer& s) {
              s.write(downstream);
              c.write(upstream.data(), upstream.size());
          },
          [](TlsClient& c, TlsServer& s) {
              s.write("<presence type='unavailable'/>");
              s.close();
              // The server's closing bytes have not been carried over yet, so the client is still
              // connected when it writes this.
              c.write("late", 4);
          }}},
        {"TLS 1.2, a HelloRequest before plaintext",
         [&] { return trusted.issue("localhost"); },
         TLS1_2_VERSION,
         {[](TlsClient& c, TlsServer&) { c.start(); },
          [](TlsClient&, TlsServer& s) { s.write("<message>before</message>"); },
          [](TlsClient&, TlsServer& s) {
              // Makes the client send its refusal between two pieces of plaintext, which puts an
              // outgoing emission where a throw could hold up the second message.
              s.requestRenegotiation();
              s.write("<message>after the HelloRequest</message>");
          }}},
        {"closed by the client with plaintext waiting",
         [&] { return trusted.issue("localhost"); },
         0,
         {[](TlsClient& c, TlsServer&) { c.start(); },
          [=](TlsClient& c, TlsServer&) { c.write(upstream.data(), upstream.size()); },
          [](TlsClient& c, TlsServer&) { c.close(); }}},
        {"a certificate of another authority",
         [] { return authorities().stranger.issue("localhost"); },
         0,
         {[](TlsClient& c, TlsServer&) {
              // The held password must not appear in serverReceived, and the write of the next
              // step meets a client that has already failed.
              c.write("<password>held</password>", 25);
              c.start();
          },
          [](TlsClient& c, TlsServer&) { c.write("late", 4); }}},
    };
    return made;
}

class TlsClientFaults : public ::testing::TestWithParam<std::size_t> {};

// A throw may delay what the client has to signal but must not lose, repeat or reorder it: events
// and received text have to equal those of the undisturbed run, wherever the throw falls.
TEST_P(TlsClientFaults, ThrowingSlotLosesNoNoticeAndNoPlaintext) {
    const Script& script = scripts()[GetParam()];
    const Outcome plain = play(script, Fault::None, -1);
    // With too few emissions the loop below would test next to nothing and still pass.
    ASSERT_GE(plain.emissions, 3);
    for (int at = 0; at < plain.emissions; ++at) {
        SCOPED_TRACE("throwing at emission " + std::to_string(at));
        const Outcome thrown = play(script, Fault::Throw, at);
        // The exception has to reach the caller exactly once, neither swallowed nor raised again
        // on the retry.
        EXPECT_EQ(1, thrown.throws);
        EXPECT_EQ(plain.events, thrown.events);
        EXPECT_EQ(plain.serverReceived, thrown.serverReceived);
    }
}

TEST_P(TlsClientFaults, DestroyedFromASlotItSignalsNothingMore) {
    const Script& script = scripts()[GetParam()];
    const Outcome plain = play(script, Fault::None, -1);
    for (int at = 0; at < plain.emissions; ++at) {
        SCOPED_TRACE("destroyed at emission " + std::to_string(at));
        const Outcome destroyed = play(script, Fault::Destroy, at);
        // The fault strikes at number "at", so at + 1 emissions have happened by then. A higher
        // count would mean a signal after the destruction.
        EXPECT_EQ(at + 1, destroyed.emissions);
        // What came before is what came before; a plaintext cut short is a prefix.
        ASSERT_LE(destroyed.events.size(), plain.events.size());
        // The size check above keeps the index within the undisturbed run's events. rfind() with
        // position 0 can match only at the start, so 0 means that the entry is a prefix.
        for (std::size_t i = 0; i < destroyed.events.size(); ++i)
            EXPECT_EQ(0u, plain.events[i].rfind(destroyed.events[i], 0)) << destroyed.events[i];
    }
}

// The range leaves out its end, giving indexes 0 to 3 for the four scripts; a new script is played
// only if the end is raised with it.
INSTANTIATE_TEST_SUITE_P(Scripts, TlsClientFaults, ::testing::Range<std::size_t>(0, 4),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             // "closed by the client" gives ClosedByTheClient.
                             std::string name;
                             // GoogleTest wants names of letters and digits, so other characters
                             // are dropped and the next one kept is made upper case. The first
                             // script becomes TLS13BothWaysClosedByTheServer.
                             bool wordStarts = true;
                             for (char c : std::string(scripts()[param.param].name)) {
                                 const bool letter = std::isalnum(static_cast<unsigned char>(c)) != 0;
                                 if (letter)
                                     name += wordStarts ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                                                        : c;
                                 wordStarts = !letter;
                             }
                             return name;
                         });

}  // namespace
