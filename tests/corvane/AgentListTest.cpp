/*
 * Exercises building and reloading an AgentList from a parsed query element. Each test compares
 * the resulting entries, or their absence, with what the XML holds; the session is only passed
 * along and no traffic is checked.
 */
#include <corvane/AgentList.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <corvane/Session.h>
#include <support/XML.h>

using corvane::AgentList;

namespace {

// Flattens the list to "address=name" strings, so one comparison covers order, count, addresses
// and names.
std::vector<std::string> names(const AgentList& list) {
    std::vector<std::string> result;
    for (const corvane::Agent& agent : list) result.push_back(agent.JID() + "=" + agent.name());
    return result;
}

TEST(AgentList, ListsTheAgentsInDocumentOrderNamingTheNameless) {
    corvane::Session session;
    // The loose text and the service element must be skipped although the latter has a jid.
    const AgentList testling(*test::parseXML("<query xmlns='jabber:iq:agents'>"
                                             "<agent jid='icq.host'><name>ICQ</name><register/></agent>"
                                             "text<service jid='not.an.agent'/>"
                                             "<agent jid='jud.host'><search/></agent>"
                                             "</query>"),
                             session);

    EXPECT_EQ((std::vector<std::string>{"icq.host=ICQ", "jud.host=No name available (jud.host)"}), names(testling));
    EXPECT_TRUE(testling.front().isRegisterable());
    EXPECT_TRUE(testling.back().isSearchable());
}

TEST(AgentList, IgnoresAQueryOfAnotherNamespace) {
    corvane::Session session;
    // Each query holds an agent, so only its namespace can explain an empty list. The last one
    // shows that letter case counts.
    const char* const queries[] = {
        "<query xmlns='jabber:iq:browse'><agent jid='icq.host'/></query>",
        "<query><agent jid='icq.host'/></query>",
        "<query xmlns='JABBER:IQ:AGENTS'><agent jid='icq.host'/></query>",
    };
    for (const char* query : queries) {
        SCOPED_TRACE(query);
        EXPECT_TRUE(AgentList(*test::parseXML(query), session).empty());
    }
}

TEST(AgentList, LoadReplacesTheEntries) {
    corvane::Session session;
    AgentList testling(*test::parseXML("<query xmlns='jabber:iq:agents'><agent jid='a'/><agent jid='b'/></query>"),
                       session);

    testling.load(*test::parseXML("<query xmlns='jabber:iq:agents'><agent jid='c'><name>C</name></agent></query>"),
                  session);
    EXPECT_EQ(std::vector<std::string>{"c=C"}, names(testling));

    // A query of another namespace still drops the old entries: "c" goes and "d" is not added.
    testling.load(*test::parseXML("<query xmlns='other'><agent jid='d'/></query>"), session);
    EXPECT_TRUE(testling.empty());
}

}  // namespace
