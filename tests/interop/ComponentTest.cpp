/*
 * A component session is run against a real server, once with the right secret and once with a
 * wrong one. In the first test a client sends the component a message, a handler registered for
 * "/message" answers it, and both ends are checked. In the second the refusal has to arrive as a
 * stream error.
 */
#include <string>

#include <gtest/gtest.h>

#include <corvane/Message.h>

#include "support/Peer.h"
#include "support/Server.h"

namespace interop {
namespace {

using corvane::ComponentSession;
using corvane::Message;

TEST(Component, HandshakesAndAnswersAMessageFromAClient) {
    Component testling(server().componentName, server().componentSecret);
    ASSERT_TRUE(runUntil({&testling}, [&] { return testling.connected; }));
    EXPECT_EQ(ComponentSession::Connected, testling.session.getState());

    std::string heard;
    // The handler keeps references to heard and testling, so both must outlive the session's use
    // of it.
    testling.session.registerXPath("/message", [&](const orlix::Element& element) {
        Message message(element);
        heard = message.getBody();
        Message answer = message.replyTo("heard: " + message.getBody());
        // The answer leaves under the address the client wrote to, which the client side checks as
        // the sender.
        answer.setFrom(message.getTo());
        testling.session << answer;
    });

    Client client("alice", "component");
    client.login();
    ASSERT_TRUE(runUntil({&client, &testling}, [&] { return client.rosterReceived; }));
    client.session << Message(server().componentName, "ping <&>", Message::Chat, false);
    ASSERT_TRUE(runUntil({&client, &testling}, [&] { return !client.messages.empty(); }));
    EXPECT_EQ("ping <&>", heard);
    EXPECT_EQ("heard: ping <&>", client.messages.front().body);
    EXPECT_EQ(server().componentName, client.messages.front().from);
    client.logout();
    testling.session.disconnect();
}

TEST(Component, WithAWrongSecretIsRefused) {
    Component testling(server().componentName, "not-" + server().componentSecret);
    std::string condition;
    testling.session.sigStreamError.connect([&](const std::string& name, const std::string&) { condition = name; });
    // The result is not checked here: the wait ends on a connection or on a closed stream, and the
    // checks below tell which it was.
    runUntil({&testling}, [&] { return testling.connected || !testling.isOpen(); });
    EXPECT_FALSE(testling.connected);
    EXPECT_EQ("not-authorized", condition);
    EXPECT_EQ(ComponentSession::Disconnected, testling.session.getState());
}

}  // namespace
}  // namespace interop
