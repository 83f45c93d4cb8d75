#include <corvane/Agent.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <support/TranscriptSession.h>
#include <support/XML.h>

using corvane::Agent;
using Strings = std::vector<std::string>;

namespace {

const char* const conferenceAgent =
    "<agent jid='conf.host'><name>Chat rooms</name><description>Talk</description>"
    "<service>public</service><transport>none</transport><groupchat/><agents/></agent>";

std::string agentsRequest(const std::string& id, const std::string& to) {
    return "<iq id='" + id + "' to='" + to + "' type='get'><query xmlns='jabber:iq:agents'/></iq>";
}

class AgentTest : public ::testing::Test {
protected:
    AgentTest() : testling("conf.host", *test::parseXML(conferenceAgent), server.session) {
        testling.sigFetched.connect([this](bool ok) { fetched.push_back(ok); });
    }

    TranscriptSession server;
    Agent testling;
    std::vector<bool> fetched;
};

TEST(Agent, ReadsTextsAndCapabilitiesFromTheAgentElement) {
    TranscriptSession server;
    const Agent testling("icq.host",
                         *test::parseXML("<agent jid='ignored'>text<name>ICQ</name><name>Second</name>"
                                "<register>anything</register><groupchat/></agent>"),
                         server.session);

    EXPECT_EQ("icq.host", testling.JID());
    EXPECT_EQ("ICQ", testling.name());
    EXPECT_EQ("", testling.description());
    EXPECT_EQ("", testling.service());
    EXPECT_EQ("", testling.transport());
    EXPECT_TRUE(testling.isRegisterable());
    EXPECT_TRUE(testling.isGCCapable());
    EXPECT_FALSE(testling.isSearchable());
    EXPECT_FALSE(testling.hasAgents());
    EXPECT_TRUE(testling.empty());
    EXPECT_TRUE(server.takeSent().empty());
}

TEST(Agent, CopyNamesANamelessAgentAfterItsAddress) {
    TranscriptSession server;
    const Agent nameless("jud.host", *test::parseXML("<agent><search/><register/></agent>"), server.session);
    const Agent named("jud.host", *test::parseXML("<agent><name>JUD</name></agent>"), server.session);

    const Agent copy(nameless);

    EXPECT_EQ("", nameless.name());
    EXPECT_EQ("No name available (jud.host)", copy.name());
    EXPECT_EQ("JUD", Agent(named).name());
    EXPECT_TRUE(copy.isSearchable());
    EXPECT_TRUE(copy.isRegisterable());
    EXPECT_FALSE(copy.hasAgents());
    EXPECT_FALSE(copy.isGCCapable());
}

TEST_F(AgentTest, CopyKeepsCapabilitiesButNeitherSubAgentsNorFetchNorSlots) {
    testling.fetch();
    server.serverSends("<iq from='conf.host' id='j0' type='result'><query xmlns='jabber:iq:agents'>"
                       "<agent jid='a.conf.host'/></query></iq>");
    ASSERT_EQ(1u, testling.size());
    testling.sigFetched.connect([this](bool) { fetched.push_back(false); });
    testling.fetch();  // nothing: it has sub-agents

    Agent copy(testling);

    EXPECT_TRUE(copy.empty());
    EXPECT_TRUE(copy.isGCCapable());
    EXPECT_TRUE(copy.hasAgents());
    EXPECT_FALSE(copy.isRegisterable());
    EXPECT_FALSE(copy.isSearchable());
    EXPECT_EQ("Chat rooms", copy.name());
    EXPECT_EQ("Talk", copy.description());
    EXPECT_EQ("public", copy.service());
    EXPECT_EQ("none", copy.transport());
    EXPECT_EQ(0u, copy.sigFetched.size());
    server.takeSent();
    copy.fetch();
    EXPECT_EQ(Strings{agentsRequest("j1", "conf.host")}, server.takeSent());
}

TEST_F(AgentTest, FetchAppendsTheListedAgentsOnceAndFiresOnce) {
    testling.fetch();
    testling.fetch();
    EXPECT_EQ(Strings{agentsRequest("j0", "conf.host")}, server.takeSent());

    server.serverSends("<iq from='conf.host' id='j0' type='result'><query xmlns='jabber:iq:agents'>"
                       "<agent jid='room1.conf.host'><name>Room</name><register/></agent>"
                       "<other jid='x'/>"
                       "<agent jid='room2.conf.host'/>"
                       "</query></iq>");

    EXPECT_EQ(std::vector<bool>{true}, fetched);
    ASSERT_EQ(2u, testling.size());
    EXPECT_EQ("room1.conf.host", testling.front()->JID());
    EXPECT_EQ("Room", testling.front()->name());
    EXPECT_TRUE(testling.front()->isRegisterable());
    EXPECT_EQ("room2.conf.host", testling.back()->JID());
    EXPECT_EQ("", testling.back()->name());
    EXPECT_EQ(0u, testling.sigFetched.size());

    testling.fetch();
    EXPECT_TRUE(server.takeSent().empty());
}

TEST_F(AgentTest, SlotServesOneFetchOnly) {
    int later = 0;
    testling.fetch();
    server.serverSends("<iq from='conf.host' id='j0' type='result'><query xmlns='jabber:iq:agents'/></iq>");
    EXPECT_EQ(std::vector<bool>{true}, fetched);
    EXPECT_TRUE(testling.empty());

    testling.sigFetched.connect([&later](bool) { ++later; });
    testling.fetch();
    server.serverSends("<iq from='conf.host' id='j1' type='result'><query xmlns='jabber:iq:agents'/></iq>");

    EXPECT_EQ(std::vector<bool>{true}, fetched);
    EXPECT_EQ(1, later);
}

TEST_F(AgentTest, SlotConnectedDuringTheEmissionIsRemovedToo) {
    int inner = 0;
    testling.sigFetched.connect([this, &inner](bool) { testling.sigFetched.connect([&inner](bool) { ++inner; }); });
    testling.fetch();
    server.serverSends("<iq from='conf.host' id='j0' type='error'><query xmlns='jabber:iq:agents'/></iq>");
    testling.fetch();
    server.serverSends("<iq from='conf.host' id='j1' type='error'><query xmlns='jabber:iq:agents'/></iq>");

    EXPECT_EQ(0, inner);
    EXPECT_EQ(std::vector<bool>{false}, fetched);
}

TEST_F(AgentTest, ErrorAnswerReportsFailureAndAllowsAnotherFetch) {
    testling.fetch();
    server.serverSends("<iq from='conf.host' id='j0' type='error'><query xmlns='jabber:iq:agents'>"
                       "<agent jid='a.conf.host'/></query><error code='503'/></iq>");

    EXPECT_EQ(std::vector<bool>{false}, fetched);
    EXPECT_TRUE(testling.empty());
    server.takeSent();
    testling.fetch();
    EXPECT_EQ(Strings{agentsRequest("j1", "conf.host")}, server.takeSent());
}

TEST_F(AgentTest, AnswerWithoutQueryEndsTheFetchSilently) {
    testling.fetch();
    server.serverSends("<iq from='conf.host' id='j0' type='error'><error code='404'/></iq>");

    EXPECT_TRUE(fetched.empty());
    server.takeSent();
    testling.fetch();
    EXPECT_EQ(Strings{agentsRequest("j1", "conf.host")}, server.takeSent());
}

TEST_F(AgentTest, AnswerFromAnotherSenderIsIgnored) {
    testling.fetch();
    server.serverSends("<iq from='evil@host' id='j0' type='result'><query xmlns='jabber:iq:agents'>"
                       "<agent jid='fake.host'/></query></iq>");
    EXPECT_TRUE(fetched.empty());
    EXPECT_TRUE(testling.empty());

    server.serverSends("<iq from='conf.host' id='j0' type='result'><query xmlns='jabber:iq:agents'/></iq>");
    EXPECT_EQ(std::vector<bool>{true}, fetched);
}

TEST(Agent, FetchOfAnAgentWithoutSubAgentsSendsNothing) {
    TranscriptSession server;
    Agent testling("icq.host", *test::parseXML("<agent><register/></agent>"), server.session);
    testling.fetch();
    EXPECT_TRUE(server.takeSent().empty());
}

TEST(Agent, AnswerAfterTheAgentIsGoneIsDropped) {
    TranscriptSession server;
    auto testling = std::make_unique<Agent>("conf.host", *test::parseXML(conferenceAgent), server.session);
    testling->fetch();
    testling.reset();

    server.serverSends("<iq from='conf.host' id='j0' type='result'><query xmlns='jabber:iq:agents'>"
                       "<agent jid='a.conf.host'/></query></iq>");
    SUCCEED();
}

TEST(Agent, RegisterAndSearchRequestsReachOnlyTheirSlot) {
    TranscriptSession server;
    Agent testling("jud.host", *test::parseXML("<agent/>"), server.session);
    Strings answers;
    auto keep = [&answers](const orlix::Element& answer) { answers.push_back(answer.getAttrib("id")); };

    testling.requestRegister(keep);
    testling.requestSearch(keep);
    EXPECT_EQ((Strings{"<iq id='j0' to='jud.host' type='get'><query xmlns='jabber:iq:register'/></iq>",
                       "<iq id='j1' to='jud.host' type='get'><query xmlns='jabber:iq:search'/></iq>"}),
              server.takeSent());

    server.serverSends("<iq from='jud.host' id='j1' type='result'><query xmlns='jabber:iq:search'/></iq>");
    server.serverSends("<iq from='jud.host' id='j0' type='result'><query xmlns='jabber:iq:register'/></iq>");
    EXPECT_EQ((Strings{"j1", "j0"}), answers);
    EXPECT_TRUE(testling.empty());
}

}  // namespace
