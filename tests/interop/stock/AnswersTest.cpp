// The answers a logged-in session owes: to the server's pings and to the
// requests of another account, routed by a real server.

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <corvane/Session.h>
#include <orlix/xpath/Query.h>

#include "support/Peer.h"
#include "support/Server.h"

namespace interop {
namespace {

using corvane::Session;
using orlix::Element;

// The answer a request gets, or why none came.
struct Outcome {
    bool done = false;
    std::unique_ptr<Element> answer;
    std::string unanswered;
};

// Sends the request from one client and waits for its outcome.
Outcome ask(Client& from, Client& to, Element request) {
    Outcome outcome;
    from.session.sendRequest(
        request,
        [&outcome](const Element& answer) {
            outcome.answer = std::make_unique<Element>(answer);
            outcome.done = true;
        },
        [&outcome](Session::Unanswered why) {
            outcome.unanswered = std::to_string(static_cast<int>(why));
            outcome.done = true;
        });
    runUntil({&from, &to}, [&] { return outcome.done; });
    return outcome;
}

class Answers : public ::testing::Test {
protected:
    Answers()
        : alice("alice", corvane::Connection::Tls::StartTls, server().caFile),
          bob("bob", corvane::Connection::Tls::StartTls, server().caFile, "answers") {}

    void SetUp() override {
        bob.session.setIdentityType("bot");
        bob.session.sigVersionRequest.connect([](std::string& name, std::string&, std::string&) { name = "Bob"; });
        alice.login(Session::Sasl);
        bob.login(Session::Sasl);
        ASSERT_TRUE(runUntil({&alice, &bob}, [&] { return alice.rosterReceived && bob.rosterReceived; }));
    }
    void TearDown() override {
        alice.logout();
        bob.logout();
    }

    // What the slots of a test record; declared before the clients, whose
    // logout in TearDown still reaches those slots.
    std::string pingID;
    std::vector<std::string> sent;
    Client alice;
    Client bob;
};

TEST_F(Answers, PingBetweenAccountsIsAnswered) {
    const Outcome pong = ask(alice, bob, Session::newRequest("get", bob.jid(), "urn:xmpp:ping", "ping"));
    ASSERT_TRUE(pong.answer) << "no answer: " << pong.unanswered;
    EXPECT_EQ("result", pong.answer->getAttrib("type")) << pong.answer->toString();
}

TEST_F(Answers, DiscoInfoBetweenAccountsNamesTheClient) {
    const Outcome info =
        ask(alice, bob, Session::newRequest("get", bob.jid(), "http://jabber.org/protocol/disco#info"));
    ASSERT_TRUE(info.answer) << "no answer: " << info.unanswered;
    ASSERT_EQ("result", info.answer->getAttrib("type")) << info.answer->toString();
    const Element* query = info.answer->findElement("query");
    ASSERT_NE(nullptr, query);
    const Element* identity = query->findElement("identity");
    ASSERT_NE(nullptr, identity) << query->toString();
    EXPECT_EQ("client", identity->getAttrib("category"));
    EXPECT_EQ("bot", identity->getAttrib("type"));
    EXPECT_EQ("Bob", identity->getAttrib("name"));
    std::set<std::string> features;
    for (const orlix::Node* node : *query)
        if (node->getName() == "feature") features.insert(static_cast<const Element*>(node)->getAttrib("var"));
    EXPECT_EQ(std::set<std::string>(
                  {"http://jabber.org/protocol/disco#info", "jabber:iq:last", "jabber:iq:version", "urn:xmpp:ping"}),
              features);
}

TEST_F(Answers, RequestNobodyTakesIsRefused) {
    const Outcome refusal = ask(alice, bob, Session::newRequest("get", bob.jid(), "urn:example:nothing"));
    ASSERT_TRUE(refusal.answer) << "no answer: " << refusal.unanswered;
    EXPECT_EQ("error", refusal.answer->getAttrib("type"));
    const Element* error = refusal.answer->findElement("error");
    ASSERT_NE(nullptr, error) << refusal.answer->toString();
    EXPECT_EQ("cancel", error->getAttrib("type"));
    EXPECT_NE(nullptr, error->findElement("service-unavailable")) << error->toString();
}

// ejabberd's mod_ping pings idle clients (tests/servers/ejabberd.sh); the
// packaged Prosody sends no pings of its own.
TEST_F(Answers, PingFromTheServerIsAnswered) {
    if (server().name != "ejabberd") GTEST_SKIP() << server().name << " does not ping its clients";
    bob.session.registerXPath(
        "/iq[@type='get']/ping", [&](const Element& ping) { pingID = ping.getAttrib("id"); }, true);
    // The answer leaves before the path queries see the ping.
    bob.session.sigTransmitXML.connect([&](const char* text) { sent.emplace_back(text); });
    const auto answer = [&] {
        const std::string expected = "<iq id='" + pingID + "' to='" + server().host + "' type='result'/>";
        return !pingID.empty() && std::find(sent.begin(), sent.end(), expected) != sent.end();
    };
    ASSERT_TRUE(runUntil({&bob}, answer, 30)) << "no ping from the server answered; last ping: " << pingID;
    // The server keeps the session: another ping comes and is answered too.
    const std::string first = pingID;
    EXPECT_TRUE(runUntil(
        {&bob}, [&] { return pingID != first && answer(); }, 30));
    EXPECT_TRUE(bob.isOpen());
}

}  // namespace
}  // namespace interop
