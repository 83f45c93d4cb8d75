/*
 * Plays an XMPP server inside the test process, without a socket: server text enters the
 * connection through push(), and what the connection sends comes back through sigToNetwork,
 * possibly while that push() is still running. Once tlsServer exists, say() and heard() pass
 * through it, so tests work with plaintext on both sides of the switch. A test calls make() first,
 * then say() or logIn(), and checks heard() and ends.
 */
#include "support/ConnectionPeer.h"

#include <algorithm>

#include "support/XmppServer.h"

namespace test {

using corvane::Connection;
using corvane::Ending;

// Built on the first call and kept until the program exits, so the path that testSettings() hands
// out stays usable in later tests.
const ConnectionAuthorities& connectionAuthorities() {
    static const ConnectionAuthorities made;
    return made;
}

Connection::Settings testSettings(Connection::Tls tls) {
    Connection::Settings settings;
    settings.setAddress("user@localhost/work");
    settings.password = "pencil";
    settings.tls = tls;
    settings.caFile = connectionAuthorities().trustedFile.path();
    return settings;
}

const char* kindName(Ending::Kind kind) {
    switch (kind) {
        case Ending::Kind::None:
            return "None";
        case Ending::Kind::Settings:
            return "Settings";
        case Ending::Kind::Certificate:
            return "Certificate";
        case Ending::Kind::Tls:
            return "Tls";
        case Ending::Kind::NoSafeLogin:
            return "NoSafeLogin";
        case Ending::Kind::AuthenticationRefused:
            return "AuthenticationRefused";
        case Ending::Kind::RegistrationRefused:
            return "RegistrationRefused";
        case Ending::Kind::BindRefused:
            return "BindRefused";
        case Ending::Kind::StreamError:
            return "StreamError";
        case Ending::Kind::MalformedStream:
            return "MalformedStream";
        case Ending::Kind::LimitCrossed:
            return "LimitCrossed";
        case Ending::Kind::ClosedByServer:
            return "ClosedByServer";
        case Ending::Kind::ClosedByApplication:
            return "ClosedByApplication";
        case Ending::Kind::ConnectionLost:
            return "ConnectionLost";
    }
    // Reached for a value that no case names. Without a default case, a compiler can warn when a
    // new kind is missing above.
    return "?";
}

// An ending of kind Tls with empty condition and text and code 0 gives "Tls|||0".
std::string endRecord(const Ending& ending) {
    return std::string(kindName(ending.kind)) + "|" + ending.condition + "|" + ending.text + "|" +
           std::to_string(ending.legacyCode);
}

std::string xmppHeaderToLocalhost() {
    std::string header;
    for (const std::string& text : xmppClientHeader) header += text;
    const std::string to = "to='host'";
    // Replaces the first match only; if there were none, find() would return npos and replace()
    // would throw std::out_of_range.
    return header.replace(header.find(to), to.size(), "to='localhost'");
}

const char* const plainAuth =
    "<auth mechanism='PLAIN' xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>AHVzZXIAcGVuY2ls</auth>";

Connection& ConnectionPeer::make(const Connection::Settings& settings) {
    testling = std::make_unique<Connection>(settings);
    testling->sigToNetwork.connect([this](const char* data, std::size_t len) { received(data, len); });
    // The connection's own state must already show the ending while the signal runs, and it must
    // agree with the argument.
    testling->sigEnded.connect([this](const Ending& ending) {
        EXPECT_TRUE(testling->isEnded());
        EXPECT_EQ(endRecord(ending), endRecord(testling->ending()));
        ends.push_back(endRecord(ending));
        endSeen = true;
    });
    return *testling;
}

void ConnectionPeer::received(const char* data, std::size_t len) {
    if (endSeen) bytesAfterEnd += len;
    if (tlsServer)
        tlsServer->push(data, len);
    else
        plain.append(data, len);
}

// With chunk 5, twelve bytes go in as 5, 5 and 2. testling is tested again before each push
// because beforePush, or a handler run by the previous push, may have destroyed the connection.
void ConnectionPeer::deliver(const std::string& bytes) {
    const std::size_t step = chunk ? chunk : std::max<std::size_t>(bytes.size(), 1);
    for (std::size_t at = 0; at < bytes.size() && testling; at += step) {
        if (beforePush) beforePush();
        if (testling) testling->push(bytes.data() + at, std::min(step, bytes.size() - at));
    }
}

void ConnectionPeer::say(const std::string& text) {
    if (tlsServer) {
        tlsServer->write(text);
        pump();
    } else {
        deliver(text);
    }
}

void ConnectionPeer::proceedToTls(const Identity& identity) {
    // The TLS server has to exist before the client is told to proceed: a handshake sent from
    // within that push would otherwise land in plain. deliver() is used because say() would now
    // encrypt the text.
    acceptTls(identity);
    deliver(tlsProceed);
    pump();
}

void ConnectionPeer::acceptTls(const Identity& identity) {
    tlsServer = std::make_unique<TlsServer>(identity);
    // An offset into the received() text of one server, so a new server starts again from 0.
    tlsSeen = 0;
}

// Each delivery can make the client answer through received(), which gives the TLS server more to
// send, hence the loop.
void ConnectionPeer::pump() {
    while (tlsServer && testling) {
        std::string bytes = tlsServer->takeToNetwork();
        if (bytes.empty()) return;
        deliver(bytes);
    }
}

void ConnectionPeer::hangUp() {
    if (testling) testling->transportClosed("the server hung up");
}

// The length is explicit because the fourth byte is zero and would end a C string early: 5 bytes
// and 7 letters make 12. deliver() bypasses the TLS server, so the bytes arrive as they stand.
void ConnectionPeer::sayGarbage() { deliver(std::string("\x17\x03\x03\x00\x05garbage", 12)); }

std::string ConnectionPeer::heard() {
    std::string text;
    text.swap(plain);
    if (tlsServer) {
        // received() keeps its whole text: with 100 bytes already heard and 30 new ones, only the
        // last 30 are added, after any plaintext left from before TLS.
        text += tlsServer->received().substr(tlsSeen);
        tlsSeen = tlsServer->received().size();
    }
    return text;
}

// Each early return leaves the login at that stage, and the test can go on with say(). XMPP
// restarts the stream after TLS and after successful authentication, hence three headers, told
// apart by their ids.
void ConnectionPeer::logIn(Stage until, const std::string& bindId) {
    say(xmppServerHeader("s1"));
    if (until == Stage::Header) return;
    say(features(startTlsFeature(true)));
    if (until == Stage::Plain) return;
    proceedToTls(connectionAuthorities().trusted.issue("localhost"));
    say(xmppServerHeader("s2") + features(mechanismsFeature({"PLAIN"})));
    if (until == Stage::Encrypted) return;
    say(sasl("success", ""));
    say(xmppServerHeader("s3") + features(bindFeature));
    if (until == Stage::Authenticated) return;
    say(bound(bindId, "user@localhost/work"));
}

}  // namespace test
