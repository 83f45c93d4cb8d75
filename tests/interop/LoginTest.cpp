#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Peer.h"
#include "support/Server.h"

namespace interop {
namespace {

using corvane::Session;

Session::AuthType method(const std::string& name) {
    return name == "digest" ? Session::Digest : Session::Password;
}

TEST(Login, SucceedsWithEveryMethodTheServerOffers) {
    std::vector<std::string> methods = server().loginMethods;
    methods.push_back("automatic");
    for (const std::string& name : methods) {
        SCOPED_TRACE(server().name + " login with " + name);
        Client testling("alice");
        testling.login(name == "automatic" ? Session::Automatic : method(name));
        ASSERT_TRUE(runUntil({&testling}, [&] { return testling.connected || !testling.authErrors.empty(); }));
        EXPECT_TRUE(testling.authErrors.empty())
            << testling.authErrors.front().first << " " << testling.authErrors.front().second;
        EXPECT_EQ(Session::Connected, testling.session.getConnState());
        // The roster is fetched after the login and arrives as an answer.
        EXPECT_TRUE(runUntil({&testling}, [&] { return testling.rosterReceived; }));
        testling.logout();
    }
}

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
    Client testling("nobody" + std::to_string(::getpid()));
    testling.login(Session::Password, "whatever");
    ASSERT_TRUE(runUntil({&testling}, [&] { return !testling.authErrors.empty(); }));
    EXPECT_FALSE(testling.connected);
    testling.logout();
}

TEST(Login, AfterInBandRegistrationOfANewAccount) {
    std::string user = "fresh" + std::to_string(::getpid());
    std::string password = "pass'<&>\"word";
    {
        Client testling(user);
        testling.login(Session::Automatic, password, true);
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
