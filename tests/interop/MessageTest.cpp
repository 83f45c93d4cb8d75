/*
 * Two clients, carol and dave, log in to the same server and exchange stanzas through it. The
 * fixture brings both to the point where messages can be delivered, and the tests then check
 * message bodies in each direction and the answer to a version request. runUntil gets both
 * clients, since each exchange needs the two of them.
 */
#include <string>

#include <gtest/gtest.h>

#include <corvane/Version.h>

#include "support/Peer.h"
#include "support/Server.h"

namespace interop {
namespace {

using corvane::Message;

class MessageTest : public ::testing::Test {
protected:
    // The presences go out after both rosters have arrived. If the ASSERT fails, GoogleTest skips
    // the test's body but still calls TearDown.
    void SetUp() override {
        carol.login();
        dave.login();
        ASSERT_TRUE(runUntil({&carol, &dave}, [&] { return carol.rosterReceived && dave.rosterReceived; }));
        // Without an available presence a server need not deliver to a resource.
        for (Client* client : {&carol, &dave})
            client->session << corvane::Presence("", corvane::Presence::Available, corvane::Presence::Online, "", "0");
    }
    void TearDown() override {
        dave.logout();
        carol.logout();
    }

    // GoogleTest builds a new fixture for each test, so both clients start with no messages.
    Client carol{"carol"};
    Client dave{"dave"};
};

TEST_F(MessageTest, TravelsEachWayWithTheMarkupCharactersOfItsBodyIntact) {
    // The "&amp;" at the end is meant literally and must arrive as five characters, which shows an
    // escape that is missing or undone twice.
    const std::string toDave = "<b>bold</b> & 'single' \"double\" ]]> &amp;";
    const std::string toCarol = "r\xC3\xA9ponse <i>&</i>";
    carol.session << Message(dave.jid(), toDave, Message::Chat, false);
    ASSERT_TRUE(runUntil({&carol, &dave}, [&] { return !dave.messages.empty(); }));
    EXPECT_EQ(toDave, dave.messages.front().body);
    EXPECT_EQ(carol.jid(), dave.messages.front().from);

    dave.session << Message(carol.jid(), toCarol, Message::Chat, false);
    ASSERT_TRUE(runUntil({&carol, &dave}, [&] { return !carol.messages.empty(); }));
    EXPECT_EQ(toCarol, carol.messages.front().body);
    EXPECT_EQ(dave.jid(), carol.messages.front().from);
}

TEST_F(MessageTest, AVersionRequestIsAnsweredByTheOtherLibrary) {
    // The handler fills the three strings through its references. The answer then carries the
    // version with the library's own name and version after it, as the check below expects.
    carol.session.sigVersionRequest.connect([](std::string& name, std::string& version, std::string& os) {
        name = "interop";
        version = "2.0";
        os = "test";
    });
    bool answered = false;
    orlix::Element answer("", nullptr);
    dave.session.queryNamespace(
        "jabber:iq:version",
        [&](const orlix::Element& iq) {
            // Kept in a local element, so that the checks can run after the callback has returned.
            answer = iq;
            answered = true;
        },
        carol.jid());
    ASSERT_TRUE(runUntil({&carol, &dave}, [&] { return answered; }));
    EXPECT_EQ("result", answer.getAttrib("type"));
    const orlix::Element* query = answer.findElement("query");
    ASSERT_NE(nullptr, query);
    EXPECT_EQ("interop", query->getChildCData("name"));
    EXPECT_EQ("2.0 (powered by corvane " CORVANE_VERSION ")", query->getChildCData("version"));
    EXPECT_EQ("test", query->getChildCData("os"));
}

}  // namespace
}  // namespace interop
