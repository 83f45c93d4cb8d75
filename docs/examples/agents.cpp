// The legacy agent list of a server (jabber:iq:agents).

#include <iostream>
#include <memory>

#include <corvane/Agent.h>
#include <corvane/AgentList.h>
#include <corvane/Session.h>

//! [agents]
// The list, kept alive by the application; the agents hold the session.
std::unique_ptr<corvane::AgentList> agents;

void printAgents(const corvane::Agent& agent, int depth) {
    std::cout << std::string(depth * 2, ' ') << agent.name() << " <" << agent.JID() << "> "
              << agent.service() << (agent.isRegisterable() ? " register" : "")
              << (agent.isSearchable() ? " search" : "") << (agent.isGCCapable() ? " groupchat" : "") << '\n';
    for (const auto& sub : agent) printAgents(*sub, depth + 1);
}

void fetchAgents(corvane::Session& session) {
    session.queryNamespace(
        "jabber:iq:agents",
        [&session](const orlix::Element& iq) {
            const orlix::Element* query = iq.findElement("query");
            if (!query) return;
            agents.reset(new corvane::AgentList(*query, session));
            for (corvane::Agent& agent : *agents) {
                printAgents(agent, 0);
                if (!agent.hasAgents()) continue;
                // The agent's own sub-agents, when it lists some.
                agent.sigFetched.connect([&agent](bool ok) {
                    if (ok) printAgents(agent, 0);
                });
                agent.fetch();
            }
        },
        "example.org");
}

// The registration form of a gateway; fill it in and send it as an iq set.
void askRegistrationForm(corvane::Agent& gateway) {
    gateway.requestRegister([](const orlix::Element& iq) {
        if (const orlix::Element* form = iq.findElement("query")) std::cout << form->getChildCData("instructions") << '\n';
    });
}
//! [agents]

int main() {
    corvane::Session session;
    fetchAgents(session);
    if (agents && !agents->empty()) askRegistrationForm(agents->front());
    return 0;
}
