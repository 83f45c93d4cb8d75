// The legacy agent list of a server (jabber:iq:agents).

#include <iostream>
#include <memory>

#include <corvane/Agent.h>
#include <corvane/AgentList.h>
#include <corvane/Session.h>

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "agents/agents.inc"

int main() {
    corvane::Session session;
    fetchAgents(session);
    if (agents && !agents->empty()) askRegistrationForm(agents->front());
    return 0;
}
