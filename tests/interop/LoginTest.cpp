/*
 * These tests log clients in to a real server with each method it offers, with the automatic
 * choice, with wrong credentials and after registering a new account. Each builds a Client, calls
 * login and lets runUntil wait for the connected flag or an entry in authErrors. The session's
 * state and the first error are then compared, and logout ends the connection.
 */
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "support/Peer.h"
#include "support/Server.h"

namespace interop {
namespace {

using corvane::Session;

// Any name other than "digest" is taken as the plain password.
Session::AuthType method(const std::string& name) { return name == "digest" ? Session::Digest : Session::Password; }

TEST(Login, SucceedsWithEveryMethodTheServerOffers) {
    for (const std::string& name : server().loginMethods) {
        SCOPED_TRACE(server().name + " login with " + name);
        Client testling("alice");
        testling.login(method(name));
        // Waiting for either outcome lets a refused login end the wait early and show its error
        // below.
        ASSERT_TRUE(runUntil({&testling}, [&] { return testling.connected || !testling.authErrors.empty(); }));
        // The streamed message is evaluated only when the check fails, which is when authErrors
        // has an entry, so front() is valid there.
        EXPECT_TRUE(testling.authErrors.empty())
            << testling.authErrors.front().first << " " << testling.authErrors.front().second;
        EXPECT_EQ(Session::Connected, testling.session.getConnState());
        // The roster is fetched after the login and arrives as an answer.
        EXPECT_TRUE(runUntil({&testling}, [&] { return testling.rosterReceived; }));
        testling.logout();
    }
}

// The automatic choice takes the digest where the server offers one, and
// refuses the plain password otherwise, sending no credential at all.
TEST(Login, AutomaticUsesTheDigestOrSendsNothing) {
    const std::vector<std::string>& methods = server().loginMethods;
    // What the server offers decides which branch below is tested; one run covers just one of
    // them.
    const bool digest = std::find(methods.begin(), methods.end(), "digest") != methods.end();
    SCOPED_TRACE(server().name + (digest ? " offers a digest" : " offers only the password"));
    Client testling("alice");
    testling.login(Session::Automatic);
    ASSERT_TRUE(runUntil({&testling}, [&] { return testling.connected || !testling.authErrors.empty(); }));
    if (digest) {
        EXPECT_TRUE(testling.authErrors.empty())
            << testling.authErrors.front().first << " " << testling.authErrors.front().second;
        EXPECT_EQ(Session::Connected, testling.session.getConnState());
    } else {
        ASSERT_EQ(1u, testling.authErrors.size());
        // The code is -1 and not a server's error code, because the client itself refuses to go
        // on.
        EXPECT_EQ(-1, testling.authErrors.front().first);
        EXPECT_EQ("no safe login method offered: the password is not sent in plain text",
                  testling.authErrors.front().second);
        EXPECT_FALSE(testling.connected);
        EXPECT_EQ(Session::Connecting, testling.session.getConnState());
    }
    testling.logout();
}

// The prefix "not-" guarantees a password that differs from the right one. After the refusal the
// session must still be Connecting, neither Connected nor Disconnected, and logout is called from
// that state.
TEST(Login, WithAWrongPasswordIsRefusedThroughTheAuthErrorSignal) {
    for (const std::string& name : server().loginMethods) {
        SCOPED_TRACE(server().name + " refused login with " + name);
        Client testling("alice");
        testling.login(method(name), "not-" + server().password("alice"));
        ASSERT_TRUE(runUntil({&testling}, [&] { return !testling.authErrors.empty(); }));
        EXPECT_FALSE(testling.connected);
        EXPECT_EQ(Session::Connecting, testling.session.getConnState());
        // A legacy code, or not-authorized mapped to it.
        EXPECT_EQ(401, testling.authErrors.front().first) << testling.authErrors.front().second;
        testling.logout();
    }
}

TEST(Login, OfAnAccountThatDoesNotExistIsRefused) {
    // The process number makes it unlikely that such an account exists on the server.
    Client testling("nobody" + std::to_string(::getpid()));
    testling.login(Session::Password, "whatever");
    ASSERT_TRUE(runUntil({&testling}, [&] { return !testling.authErrors.empty(); }));
    EXPECT_FALSE(testling.connected);
    testling.logout();
}

TEST(Login, AfterInBandRegistrationOfANewAccount) {
    std::string user = "fresh" + std::to_string(::getpid());
    // Quotes, '<', '>' and '&' have a meaning in XML, so the password survives only if it is
    // escaped on the way out and read back correctly by the server.
    std::string password = "pass'<&>\"word";
    {
        // The block destroys the registering client before the second one logs in under the same
        // name. That second login is made without the registration flag, so it succeeds only if
        // the account was kept.
        Client testling(user);
        testling.login(Session::Password, password, true);
        ASSERT_TRUE(runUntil({&testling}, [&] { return testling.connected || !testling.authErrors.empty(); }));
        ASSERT_TRUE(testling.authErrors.empty()) << testling.authErrors.front().second;
        testling.logout();
    }
    Client again(user);
    again.login(Session::Password, password);
    ASSERT_TRUE(runUntil({&again}, [&] { return again.connected || !again.authErrors.empty(); }));
    EXPECT_TRUE(again.authErrors.empty());
    again.logout();
}

}  // namespace
}  // namespace interop
