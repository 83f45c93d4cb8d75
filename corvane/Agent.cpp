/*
 * Builds an agent from its listing element and expands it into a tree on demand. fetch() sends the
 * query and onAgents() appends one child per "agent" element, then emits sigFetched. The children
 * share the parent's tracker, so each can be fetched in turn. The fetching flag spans the time
 * between request and answer.
 */
#include <corvane/Agent.h>

#include <corvane/RequestTracker.h>

#include <sigc++/functors/mem_fun.h>

namespace corvane {

Agent::Agent(const std::string& address, const orlix::Element& agent, RequestTracker& tracker)
    : jid(address),
      agentName(agent.getChildCData("name")),
      agentDescription(agent.getChildCData("description")),
      agentService(agent.getChildCData("service")),
      agentTransport(agent.getChildCData("transport")),
      registerable(agent.findElement("register") != nullptr),
      searchable(agent.findElement("search") != nullptr),
      agents(agent.findElement("agents") != nullptr),
      groupchat(agent.findElement("groupchat") != nullptr),
      session(&tracker) {}

// The sub-agents are the original's alone (see the header), so the list base
// starts empty instead of copied.
Agent::Agent(const Agent& other)  // NOLINT(bugprone-copy-constructor-init)
    : std::list<boost::shared_ptr<Agent>>(),
      sigc::trackable(),
      jid(other.jid),
      agentName(other.agentName.empty() ? "No name available (" + other.jid + ")" : other.agentName),
      agentDescription(other.agentDescription),
      agentService(other.agentService),
      agentTransport(other.agentTransport),
      registerable(other.registerable),
      searchable(other.searchable),
      agents(other.agents),
      groupchat(other.groupchat),
      session(other.session) {}

Agent::~Agent() = default;

void Agent::fetch() {
    // An error or an empty result leaves the list empty, so a later call asks again.
    if (!agents || !empty() || fetching) return;
    fetching = true;
    // The slot is bound to a sigc::trackable, so destroying the agent disconnects it.
    session->queryNamespace("jabber:iq:agents", sigc::mem_fun(*this, &Agent::onAgents), jid);
}

void Agent::requestRegister(const Handler& slot) { session->queryNamespace("jabber:iq:register", slot, jid); }

void Agent::requestSearch(const Handler& slot) { session->queryNamespace("jabber:iq:search", slot, jid); }

void Agent::onAgents(const orlix::Element& answer) {
    // Cleared before the early return, so that an answer without a "query" still permits another
    // fetch(); the connected slots then wait for that one.
    fetching = false;
    const orlix::Element* query = answer.findElement("query");
    if (query == nullptr) return;
    const bool result = answer.cmpAttrib("type", "result");
    if (result) {
        for (const orlix::Node* child : *query) {
            if (child->getType() == orlix::Node::ntElement && child->getName() == "agent") {
                const auto& elem = static_cast<const orlix::Element&>(*child);
                // Built in place, not copied, so a nameless sub-agent keeps its empty name.
                push_back(boost::shared_ptr<Agent>(new Agent(elem.getAttrib("jid"), elem, *session)));
            }
        }
    }
    sigFetched.emit(result);
    sigFetched.clear();
}

}  // namespace corvane
