#pragma once

#include <list>

#include <corvane/Agent.h>
#include <orlix/Element.h>
#include <vastel/Api.h>

namespace corvane {

class RequestTracker;

/// The agents of a "jabber:iq:agents" answer, in document order, each a copy
/// (so an agent without a name is listed as "No name available (" + jid + ")").
class CORVANE_API AgentList : public std::list<Agent> {
public:
    /// load() of query; session (a Session, or any request tracking) must
    /// outlive the agents.
    AgentList(const orlix::Element& query, RequestTracker& session);

    /// Replaces the list with the "agent" children of query; a query of any
    /// other namespace leaves the list empty.
    void load(const orlix::Element& query, RequestTracker& session);
};

}  // namespace corvane
