/*
 * Fills the list from the direct "agent" children of a query, clearing it first so that old agents
 * never mix with new.
 */
#include <corvane/AgentList.h>

namespace corvane {

AgentList::AgentList(const orlix::Element& query, RequestTracker& session) { load(query, session); }

void AgentList::load(const orlix::Element& query, RequestTracker& session) {
    clear();
    if (!query.cmpAttrib("xmlns", "jabber:iq:agents")) return;
    for (const orlix::Node* child : query) {
        if (child->getType() == orlix::Node::ntElement && child->getName() == "agent") {
            const auto& elem = static_cast<const orlix::Element&>(*child);
            // Agent has no move constructor, so this copies the temporary.
            push_back(Agent(elem.getAttrib("jid"), elem, session));
        }
    }
}

}  // namespace corvane
