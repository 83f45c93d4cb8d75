/*
 * Drives one Agent over a test session: a test calls the agent, compares the stanzas that take()
 * hands back, and feeds answers in with serve(). Requests are numbered j0, j1 and so on within a
 * test, so an expected id also tells how many requests went out before it. Results of a fetch show
 * up in two places, the agent's own list of sub-agents and the flags its sigFetched slot appends
 * to fetched. The fixture's default agent lists sub-agents, which fetch() needs before it sends
 * anything.
 */
#include <corvane/Agent.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <support/SessionFixture.h>
#include <support/XML.h>

using corvane::Agent;
using Strings = std::vector<std::string>;

namespace {

// The agents element is what lets fetch() send a request. Register and search are left out so that
// tests can see those capabilities stay false.
const char* const conferenceAgent =
    "<agent jid='conf.host'><name>Chat rooms</name><description>Talk</description>"
    "<service>public</service><transport>none</transport><groupchat/><agents/></agent>";

Strings agentsRequest(const std::string& id) {
    return test::out({"<iq id='" + id + "' to='conf.host' type='get'><query xmlns='jabber:iq:agents'/></iq>"});
}

// Builds an answer that always carries a query, even for type "error"; the test of an answer
// without one writes its stanza by hand.
std::string agentsAnswer(const std::string& id, const std::string& type, const std::string& agents) {
    return "<iq from='conf.host' id='" + id + "' type='" + type + "'><query xmlns='jabber:iq:agents'>" + agents +
           "</query></iq>";
}

class AgentTest : public test::SessionFixture {
protected:
    // The session is opened first, since the agent is built on it. A test that needs another agent
    // calls use() again, which destroys this one.
    AgentTest() {
        open(corvane::Session::Password, false, false);
        use("conf.host", conferenceAgent);
    }

    // Makes the agent under test from the element, recording its sigFetched.
    void use(const std::string& jid, const char* xml) {
        testling = std::make_unique<Agent>(jid, *test::parseXML(xml), session);
        testling->sigFetched.connect([this](bool ok) { fetched.push_back(ok); });
    }

    // The base fixture calls its session testling, a name the member below hides; this reference
    // keeps the session within reach. Being a member of the derived class, the agent is destroyed
    // before that session.
    corvane::Session& session = SessionFixture::testling;
    std::unique_ptr<Agent> testling;
    std::vector<bool> fetched;
};

TEST_F(AgentTest, ReadsTextsAndCapabilitiesFromTheAgentElement) {
    // The address comes from the argument, not from the jid attribute, and the first of two names
    // wins. A capability counts by the presence of its element, so the text inside register does
    // not matter.
    use("icq.host",
        "<agent jid='ignored'>text<name>ICQ</name><name>Second</name>"
        "<register>anything</register><groupchat/></agent>");

    EXPECT_EQ("icq.host", testling->JID());
    EXPECT_EQ("ICQ", testling->name());
    EXPECT_EQ("", testling->description());
    EXPECT_EQ("", testling->service());
    EXPECT_EQ("", testling->transport());
    EXPECT_TRUE(testling->isRegisterable());
    EXPECT_TRUE(testling->isGCCapable());
    EXPECT_FALSE(testling->isSearchable());
    EXPECT_FALSE(testling->hasAgents());
    EXPECT_TRUE(testling->empty());
    // Building an agent sends nothing by itself.
    EXPECT_TRUE(take().empty());
}

TEST_F(AgentTest, CopyNamesANamelessAgentAfterItsAddress) {
    use("jud.host", "<agent><search/><register/></agent>");
    const Agent named("jud.host", *test::parseXML("<agent><name>JUD</name></agent>"), session);

    const Agent copy(*testling);

    // The substitute name appears only in the copy; the original still reports "".
    EXPECT_EQ("", testling->name());
    EXPECT_EQ("No name available (jud.host)", copy.name());
    EXPECT_EQ("JUD", Agent(named).name());
    EXPECT_TRUE(copy.isSearchable());
    EXPECT_TRUE(copy.isRegisterable());
    EXPECT_FALSE(copy.hasAgents());
    EXPECT_FALSE(copy.isGCCapable());
}

TEST_F(AgentTest, CopyKeepsCapabilitiesButNeitherSubAgentsNorFetchNorSlots) {
    testling->fetch();
    serve(agentsAnswer("j0", "result", "<agent jid='a.conf.host'/>"));
    ASSERT_EQ(1u, testling->size());
    // The slot connected by use() went with the first answer. Without a new one here, a count of 0
    // on the copy would prove nothing about copying.
    testling->sigFetched.connect([this](bool) { fetched.push_back(false); });
    take();

    Agent copy(*testling);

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
    // The original already holds a sub-agent and would send nothing. The copy starts without any,
    // so its fetch goes out as the session's second request, j1.
    copy.fetch();
    EXPECT_EQ(agentsRequest("j1"), take());
}

TEST_F(AgentTest, FetchAppendsTheListedAgentsAndFiresOnce) {
    testling->fetch();
    // The second call comes while j0 is still unanswered and must not send another request.
    testling->fetch();
    EXPECT_EQ(agentsRequest("j0"), take());

    serve(agentsAnswer("j0", "result",
                       "<agent jid='room1.conf.host'><name>Room</name><register/></agent>"
                       "<other jid='x'/>"
                       "<agent jid='room2.conf.host'/>"));

    EXPECT_EQ(std::vector<bool>{true}, fetched);
    ASSERT_EQ(2u, testling->size());
    EXPECT_EQ("room1.conf.host", testling->front()->JID());
    EXPECT_EQ("Room", testling->front()->name());
    EXPECT_TRUE(testling->front()->isRegisterable());
    EXPECT_EQ("room2.conf.host", testling->back()->JID());
    // Sub-agents read by a fetch keep an empty name; the "No name available" text belongs to
    // copies.
    EXPECT_EQ("", testling->back()->name());
    EXPECT_EQ(0u, testling->sigFetched.size());

    take();
    // With two sub-agents held, a further fetch has nothing to ask for.
    testling->fetch();
    EXPECT_TRUE(take().empty());
}

TEST_F(AgentTest, FetchOfAnAgentWithoutSubAgentsSendsNothing) {
    // No agents element here, so hasAgents() is false and fetch() stays quiet.
    use("icq.host", "<agent><register/></agent>");
    testling->fetch();
    EXPECT_TRUE(take().empty());
}

TEST_F(AgentTest, SlotServesOneFetchOnly) {
    int later = 0;
    testling->fetch();
    serve(agentsAnswer("j0", "result", ""));
    EXPECT_EQ(std::vector<bool>{true}, fetched);
    EXPECT_TRUE(testling->empty());

    testling->sigFetched.connect([&later](bool) { ++later; });
    // The empty answer left no sub-agents, so this fetch does send, as j1. Its result reaches only
    // the slot connected after the first answer: later becomes 1 while fetched keeps its single
    // entry.
    testling->fetch();
    serve(agentsAnswer("j1", "result", ""));

    EXPECT_EQ(std::vector<bool>{true}, fetched);
    EXPECT_EQ(1, later);
}

TEST_F(AgentTest, SlotConnectedDuringTheEmissionIsRemovedToo) {
    int inner = 0;
    // Runs during the first emission and adds a slot to the signal being emitted. That slot must
    // neither be called in the same emission nor survive it, so inner stays 0 after the second
    // answer as well.
    testling->sigFetched.connect([this, &inner](bool) { testling->sigFetched.connect([&inner](bool) { ++inner; }); });
    testling->fetch();
    serve(agentsAnswer("j0", "error", ""));
    testling->fetch();
    serve(agentsAnswer("j1", "error", ""));

    EXPECT_EQ(0, inner);
    EXPECT_EQ(std::vector<bool>{false}, fetched);
}

TEST_F(AgentTest, ErrorAnswerReportsFailureAndAllowsAnotherFetch) {
    testling->fetch();
    // The error carries an agent in its query on purpose: the type decides, so the agent is not
    // added and the slot gets false.
    serve(
        "<iq from='conf.host' id='j0' type='error'><query xmlns='jabber:iq:agents'>"
        "<agent jid='a.conf.host'/></query><error code='503'/></iq>");

    EXPECT_EQ(std::vector<bool>{false}, fetched);
    EXPECT_TRUE(testling->empty());
    take();
    testling->fetch();
    EXPECT_EQ(agentsRequest("j1"), take());
}

TEST_F(AgentTest, AnswerWithoutQueryEndsTheFetchSilently) {
    testling->fetch();
    serve("<iq from='conf.host' id='j0' type='error'><error code='404'/></iq>");

    // Unlike an error with a query, this answer calls no slot. The fetch is over all the same,
    // which the new request j1 below shows.
    EXPECT_TRUE(fetched.empty());
    take();
    testling->fetch();
    EXPECT_EQ(agentsRequest("j1"), take());
}

struct AgentSender {
    const char* name;
    // The answer's attributes besides its id.
    const char* attributes;
    // Whether the agent should accept the answer as its own.
    bool answers;
};

// Inherits the fixture's agent at conf.host, against which each sender is tried.
class AgentSenderTest : public AgentTest, public ::testing::WithParamInterface<AgentSender> {};

// Only the agent answers its fetch (letter case aside); a forged list is not
// taken and the fetch goes on waiting.
TEST_P(AgentSenderTest, OnlyTheAgentAnswersItsFetch) {
    testling->fetch();
    serve("<iq " + std::string(GetParam().attributes) +
          " id='j0'><query xmlns='jabber:iq:agents'>"
          "<agent jid='fake.host'/></query></iq>");
    if (GetParam().answers) {
        EXPECT_EQ(std::vector<bool>{true}, fetched);
        EXPECT_EQ(1u, testling->size());
        return;
    }
    // A refused answer changes nothing, and the genuine one below still matches under the same id,
    // j0.
    EXPECT_TRUE(fetched.empty());
    EXPECT_TRUE(testling->empty());
    serve(agentsAnswer("j0", "result", ""));
    EXPECT_EQ(std::vector<bool>{true}, fetched);
}

// The rows vary the sender, except "Set", which has the right sender but a type that is no answer.
// "Resource" shows that the whole address must match, not just its domain.
INSTANTIATE_TEST_SUITE_P(Senders, AgentSenderTest,
                         ::testing::Values(AgentSender{"Contact", "from='evil@host' type='result'", false},
                                           AgentSender{"OtherDomain", "from='conf.evil' type='result'", false},
                                           AgentSender{"Resource", "from='conf.host/r' type='result'", false},
                                           AgentSender{"NoSender", "type='result'", false},
                                           AgentSender{"Set", "from='conf.host' type='set'", false},
                                           AgentSender{"OtherLetterCase", "from='CONF.host' type='result'", true}),
                         [](const ::testing::TestParamInfo<AgentSender>& test) {
                             // The name becomes the test's suffix, so it must be unique and made
                             // of letters, digits or underscores.
                             return std::string(test.param.name);
                         });

TEST_F(AgentTest, AnswerAfterTheAgentIsGoneIsDropped) {
    testling->fetch();
    // The request is still pending when the agent is destroyed. The slot writes to the fixture's
    // vector, which outlives the agent, so a late call would be seen there.
    testling.reset();

    serve(agentsAnswer("j0", "result", "<agent jid='a.conf.host'/>"));
    EXPECT_TRUE(fetched.empty());
}

TEST_F(AgentTest, RegisterAndSearchRequestsReachOnlyTheirSlot) {
    Strings answers;
    auto keep = [&answers](const orlix::Element& answer) { answers.push_back(answer.getAttrib("id")); };

    testling->requestRegister(keep);
    testling->requestSearch(keep);
    EXPECT_EQ(test::out({"<iq id='j0' to='conf.host' type='get'><query xmlns='jabber:iq:register'/></iq>",
                         "<iq id='j1' to='conf.host' type='get'><query xmlns='jabber:iq:search'/></iq>"}),
              take());

    // Answered in reverse order, so the slots can only be matched by id, giving j1 before j0.
    // Neither answer may touch the sub-agents or fire sigFetched.
    serve("<iq from='conf.host' id='j1' type='result'><query xmlns='jabber:iq:search'/></iq>");
    serve("<iq from='conf.host' id='j0' type='result'><query xmlns='jabber:iq:register'/></iq>");
    EXPECT_EQ((Strings{"j1", "j0"}), answers);
    EXPECT_TRUE(testling->empty());
    EXPECT_TRUE(fetched.empty());
}

}  // namespace
