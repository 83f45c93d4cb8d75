// The XMPP 1.0 login against a server with the security settings its package
// ships: STARTTLS required, then SASL, then resource binding, with the
// server's certificate verified by the shipped TLS layer.

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <corvane/Message.h>
#include <orlix/ElementStream.h>

#include "support/Peer.h"
#include "support/Server.h"

namespace interop {
namespace {

using corvane::Roster;
using corvane::Session;

using corvane::Connection;
using Kind = corvane::Ending::Kind;

// The servers change the order of their features, and of the mechanisms,
// from one start to the next: features are compared as XML, with the
// children of every element in sorted order, never as text.
std::string canonical(const orlix::Element& element) {
    std::vector<std::string> children;
    for (const orlix::Node* node : element) {
        children.push_back(node->getType() == orlix::Node::ntElement
                               ? canonical(*static_cast<const orlix::Element*>(node))
                               : node->toString());
    }
    std::sort(children.begin(), children.end());
    std::string text = "<" + element.getName();
    for (const auto& attribute : element.attributes()) text += " " + attribute.first + "='" + attribute.second + "'";
    text += ">";
    for (const std::string& child : children) text += child;
    return text + "</" + element.getName() + ">";
}

std::string canonical(const char* xml) {
    std::unique_ptr<orlix::Element> element(orlix::ElementStream::parseAtOnce(xml));
    return canonical(*element);
}

std::set<std::string> mechanismsOf(const orlix::Element& features) {
    std::set<std::string> names;
    if (const orlix::Element* mechanisms = features.findElement("mechanisms")) {
        for (const orlix::Node* node : *mechanisms)
            if (node->getType() == orlix::Node::ntElement)
                names.insert(static_cast<const orlix::Element*>(node)->getCDATA());
    }
    return names;
}

// What one client's session emitted and was offered, stream by stream.
struct Recorder {
    explicit Recorder(Client& client) {
        client.session.sigTransmitXML.connect(
            [this](const char* text) { (tlsAsked ? afterTls : beforeTls).push_back(text); });
        client.session.sigStartTls.connect([this] { tlsAsked = true; });
        client.session.sigOtherStanza.connect([this](const orlix::Element& stanza) {
            if (stanza.getName() == "stream:features") features.push_back(stanza);
        });
    }

    // The texts that start with an element of that name, such as "<auth".
    std::vector<std::string> sent(const std::string& start) const {
        std::vector<std::string> found;
        for (const auto* texts : {&beforeTls, &afterTls}) {
            for (const std::string& text : *texts)
                if (text.compare(0, start.size(), start) == 0) found.push_back(text);
        }
        return found;
    }

    bool tlsAsked = false;
    std::vector<std::string> beforeTls;
    std::vector<std::string> afterTls;
    std::vector<orlix::Element> features;
};

bool loginEnded(Client& client) { return client.connected || client.ended() || !client.isOpen(); }

TEST(SaslLogin, OverVerifiedTlsBindsTheResourceAndFetchesTheRoster) {
    Client testling("alice", Connection::Tls::StartTls, server().caFile);
    Recorder record(testling);
    testling.login(Session::Sasl);
    ASSERT_TRUE(runUntil({&testling}, [&] { return loginEnded(testling); }));
    ASSERT_FALSE(testling.ended()) << corvane::describe(testling.ends.front());
    EXPECT_EQ(Session::Connected, testling.session.getConnState());
    EXPECT_EQ(testling.jid(), testling.session.getLocalJID());
    EXPECT_TRUE(testling.connection.isEncrypted());
    EXPECT_NE("", testling.connection.tlsProtocol());
    EXPECT_TRUE(runUntil({&testling}, [&] { return testling.rosterReceived; }));

    // Before TLS the server offers STARTTLS alone, and requires it; after
    // it, SASL, of which the session takes the strongest SCRAM (never a
    // -PLUS one, which needs channel binding); after SASL, binding.
    ASSERT_EQ(3u, record.features.size());
    EXPECT_EQ(canonical("<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>"
                        "</stream:features>"),
              canonical(record.features[0]));
    const std::set<std::string> offered = mechanismsOf(record.features[1]);
    EXPECT_EQ(1u, offered.count("SCRAM-SHA-1")) << canonical(record.features[1]);
    EXPECT_EQ(1u, offered.count("PLAIN")) << canonical(record.features[1]);
    const std::vector<std::string> auth = record.sent("<auth");
    ASSERT_EQ(1u, auth.size());
    std::unique_ptr<orlix::Element> chosen(orlix::ElementStream::parseAtOnce(auth.front().c_str()));
    EXPECT_EQ(offered.count("SCRAM-SHA-256") ? "SCRAM-SHA-256" : "SCRAM-SHA-1", chosen->getAttrib("mechanism"));
    const orlix::Element* bind = record.features[2].findElement("bind");
    ASSERT_NE(nullptr, bind) << canonical(record.features[2]);
    EXPECT_EQ("urn:ietf:params:xml:ns:xmpp-bind", bind->getAttrib("xmlns"));
    // Only the first stream header (in its three texts) and the STARTTLS
    // request travel in the clear.
    EXPECT_EQ(4u, record.beforeTls.size());
    EXPECT_EQ("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", record.beforeTls.back());
    testling.logout();
}

TEST(SaslLogin, TheRosterChangesThroughServerPushes) {
    const std::string contact = server().jid("bob");
    Client testling("carol", Connection::Tls::StartTls, server().caFile);
    std::set<std::string> added;
    bool removed = false;
    testling.session.roster().sigItemAdded.connect([&](const Roster::Item& item) { added.insert(item.getJID()); });
    testling.session.roster().sigItemRemoving.connect(
        [&](const Roster::Item& item) { removed = removed || item.getJID() == contact; });
    testling.login(Session::Sasl);
    ASSERT_TRUE(runUntil({&testling}, [&] { return testling.rosterReceived || testling.ended(); }));
    ASSERT_FALSE(testling.session.roster().containsJID(contact));

    testling.session.roster() << Roster::Item(contact, "Bob");
    ASSERT_TRUE(runUntil({&testling}, [&] { return added.count(contact) == 1; }));
    EXPECT_EQ("Bob", testling.session.roster()[contact].getNickname());
    testling.session.roster().deleteUser(contact);
    ASSERT_TRUE(runUntil({&testling}, [&] { return removed; }));
    EXPECT_FALSE(testling.session.roster().containsJID(contact));
    testling.logout();
}

TEST(SaslLogin, MessagesTravelBetweenTwoAccountsEachWay) {
    Client carol("carol", Connection::Tls::StartTls, server().caFile);
    Client dave("dave", Connection::Tls::StartTls, server().caFile);
    carol.login(Session::Sasl);
    dave.login(Session::Sasl);
    ASSERT_TRUE(runUntil({&carol, &dave}, [&] { return carol.rosterReceived && dave.rosterReceived; }));
    // Without an available presence a server need not deliver to a resource.
    for (Client* client : {&carol, &dave})
        client->session << corvane::Presence("", corvane::Presence::Available, corvane::Presence::Online, "", "0");
    const std::string toDave = "over TLS: <b>bold</b> & 'quoted'";
    const std::string toCarol = "r\xC3\xA9ponse";
    carol.session << corvane::Message(dave.jid(), toDave, corvane::Message::Chat, false);
    ASSERT_TRUE(runUntil({&carol, &dave}, [&] { return !dave.messages.empty(); }));
    EXPECT_EQ(toDave, dave.messages.front().body);
    EXPECT_EQ(carol.jid(), dave.messages.front().from);
    dave.session << corvane::Message(carol.jid(), toCarol, corvane::Message::Chat, false);
    ASSERT_TRUE(runUntil({&carol, &dave}, [&] { return !carol.messages.empty(); }));
    EXPECT_EQ(toCarol, carol.messages.front().body);
    EXPECT_EQ(dave.jid(), carol.messages.front().from);
    dave.logout();
    carol.logout();
}

struct Refusal {
    const char* name;
    std::string caFile;
};

// The session waits for TLS after <proceed/> and sends nothing until the
// layer says how the handshake went; a refused certificate ends it there.
TEST(SaslLogin, AnUnverifiedServerGetsNoCredential) {
    for (const Refusal& c : std::vector<Refusal>{
             {"an authority that did not issue the certificate", server().wrongCaFile},
             {"the system's trust store", ""},
         }) {
        SCOPED_TRACE(server().name + " with " + c.name);
        Client testling("alice", Connection::Tls::StartTls, c.caFile);
        Recorder record(testling);
        testling.login(Session::Sasl);
        ASSERT_TRUE(runUntil({&testling}, [&] { return loginEnded(testling); }));
        ASSERT_EQ(1u, testling.ends.size());
        EXPECT_EQ(Kind::Certificate, testling.ends.front().kind) << corvane::describe(testling.ends.front());
        EXPECT_EQ("certificate verification failed for localhost: unable to get local issuer certificate",
                  testling.ends.front().text);
        EXPECT_EQ(Session::Disconnected, testling.session.getConnState());
        EXPECT_FALSE(testling.connection.isEncrypted());
        EXPECT_TRUE(record.tlsAsked);
        EXPECT_EQ(std::vector<std::string>{}, record.afterTls);
        EXPECT_EQ(std::vector<std::string>{}, record.sent("<auth"));
        testling.logout();
    }
}

TEST(SaslLogin, AWrongPasswordGivesTheServersSaslFailure) {
    Client testling("alice", Connection::Tls::StartTls, server().caFile);
    testling.login(Session::Sasl, "not-" + server().password("alice"));
    ASSERT_TRUE(runUntil({&testling}, [&] { return loginEnded(testling); }));
    ASSERT_EQ(1u, testling.ends.size());
    EXPECT_EQ(Kind::AuthenticationRefused, testling.ends.front().kind) << corvane::describe(testling.ends.front());
    EXPECT_EQ("not-authorized", testling.ends.front().condition);
    EXPECT_EQ(401, testling.ends.front().legacyCode);
    EXPECT_FALSE(testling.connected);
    EXPECT_EQ(Session::Disconnected, testling.session.getConnState());
    testling.logout();
}

// Both servers keep in-band registration closed as packaged, each its own
// way: Prosody answers the request for the form with service-unavailable,
// ejabberd (without its registration module) ends the stream with
// not-authorized. Either way no SASL exchange follows and no account is made.
TEST(SaslLogin, RegistrationIsRefusedAsTheServerIsPackaged) {
    const std::string user = "newcomer" + std::to_string(::getpid());
    const std::string password = "fresh-password";
    {
        Client testling(user, Connection::Tls::StartTls, server().caFile);
        Recorder record(testling);
        testling.login(Session::Sasl, password, true);
        ASSERT_TRUE(runUntil({&testling}, [&] { return loginEnded(testling); }));
        EXPECT_FALSE(testling.connected);
        EXPECT_EQ(1u, record.sent("<iq").size());
        EXPECT_EQ(std::vector<std::string>{}, record.sent("<auth"));
        ASSERT_EQ(1u, testling.ends.size());
        const corvane::Ending& end = testling.ends.front();
        if (server().name == "ejabberd") {
            EXPECT_EQ(Kind::StreamError, end.kind) << corvane::describe(end);
            EXPECT_EQ("not-authorized", end.condition);
        } else {
            EXPECT_EQ(Kind::RegistrationRefused, end.kind) << corvane::describe(end);
            EXPECT_EQ("service-unavailable", end.condition);
        }
        testling.logout();
    }
    Client later(user, Connection::Tls::StartTls, server().caFile);
    later.login(Session::Sasl, password);
    ASSERT_TRUE(runUntil({&later}, [&] { return loginEnded(later); }));
    ASSERT_EQ(1u, later.ends.size());
    EXPECT_EQ(Kind::AuthenticationRefused, later.ends.front().kind) << corvane::describe(later.ends.front());
    EXPECT_EQ(401, later.ends.front().legacyCode);
    later.logout();
}

}  // namespace
}  // namespace interop
