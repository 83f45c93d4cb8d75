// The connection object against a server with its packaged security
// settings: STARTTLS on the client port, and TLS from the first byte on the
// direct-TLS port where the server has one (ejabberd's, XEP-0368).

#include <string>

#include <gtest/gtest.h>

#include <corvane/Connection.h>

#include "support/Peer.h"
#include "support/Server.h"

namespace interop {
namespace {

using corvane::Connection;
using corvane::Session;
using Kind = corvane::Ending::Kind;

// Logs in, fetches the roster, logs out: every attempt ends once, by the
// application, and the server's closing tag is read before the socket closes.
void logInAndOut(Client& testling) {
    testling.login(Session::Sasl);
    ASSERT_TRUE(runUntil({&testling}, [&] { return testling.rosterReceived || testling.ended(); }));
    ASSERT_FALSE(testling.ended()) << corvane::describe(testling.ends.front());
    EXPECT_EQ(Session::Connected, testling.session.getConnState());
    EXPECT_EQ(testling.jid(), testling.session.getLocalJID());
    EXPECT_TRUE(testling.connection.isEncrypted());
    testling.logout();
    ASSERT_EQ(1u, testling.ends.size());
    EXPECT_EQ(Kind::ClosedByApplication, testling.ends.front().kind) << corvane::describe(testling.ends.front());
    EXPECT_FALSE(testling.isOpen());
}

TEST(StockConnection, LogsInOverStartTls) {
    Client testling("alice", Connection::Tls::StartTls, server().caFile);
    logInAndOut(testling);
}

TEST(StockConnection, LogsInOverDirectTls) {
    if (server().directTlsPort.empty()) GTEST_SKIP() << server().name << " has no direct-TLS port as set up here";
    Client testling("alice", Connection::Tls::Direct, server().caFile, "direct", server().directTlsPort);
    logInAndOut(testling);
}

TEST(StockConnection, DirectTlsRefusesAnUnverifiedServer) {
    if (server().directTlsPort.empty()) GTEST_SKIP() << server().name << " has no direct-TLS port as set up here";
    Client testling("alice", Connection::Tls::Direct, server().wrongCaFile, "direct", server().directTlsPort);
    testling.login(Session::Sasl);
    ASSERT_TRUE(runUntil({&testling}, [&] { return testling.ended(); }));
    ASSERT_EQ(1u, testling.ends.size());
    EXPECT_EQ(Kind::Certificate, testling.ends.front().kind) << corvane::describe(testling.ends.front());
    EXPECT_FALSE(testling.connected);
    testling.logout();
}

// Plain TCP to the direct-TLS port: STARTTLS is what the client asks for,
// and the server answers with TLS records, which are no XML.
TEST(StockConnection, StartTlsToTheDirectTlsPortEndsWithoutACredential) {
    if (server().directTlsPort.empty()) GTEST_SKIP() << server().name << " has no direct-TLS port as set up here";
    Client testling("alice", Connection::Tls::StartTls, server().caFile, "direct", server().directTlsPort);
    testling.login(Session::Sasl);
    ASSERT_TRUE(runUntil(
        {&testling}, [&] { return testling.ended(); }, 10));
    ASSERT_EQ(1u, testling.ends.size());
    EXPECT_FALSE(testling.connected);
    EXPECT_NE(Kind::ClosedByApplication, testling.ends.front().kind);
    testling.logout();
}

}  // namespace
}  // namespace interop
