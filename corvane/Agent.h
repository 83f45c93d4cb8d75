#pragma once

#include <list>
#include <string>

#include <boost/shared_ptr.hpp>
#include <sigc++/functors/slot.h>
#include <sigc++/signal.h>
#include <sigc++/trackable.h>

#include <orlix/Element.h>
#include <vastel/Api.h>

namespace corvane {

class RequestTracker;

/// One agent of a "jabber:iq:agents" list (a gateway, a directory, a
/// conference service, ...): its address, texts and capabilities. The agent is
/// also the list of its own sub-agents, which it shares with whoever else
/// holds them, filled by fetch().
///
/// The session (given as the request tracking its requests go through) is
/// not owned and must outlive the agent. Answers are accepted only from the
/// agent's own address (see RequestTracker).
class CORVANE_API Agent : public std::list<boost::shared_ptr<Agent>>, public sigc::trackable {
public:
    /// Receives the agent's answer; the element lives only for the call.
    typedef sigc::slot<void(const orlix::Element&)> Handler;

    /// Fires once the answer to fetch() has arrived, with true for a "result"
    /// (the sub-agents it lists have been appended) and false for any other
    /// type (the sub-agents are unchanged); an answer without a "query" fires
    /// nothing. Every connection is removed right after the emission, those
    /// made during it included, so a slot serves one answer. A slot must not
    /// destroy the agent it is connected to.
    sigc::signal<void(bool)> sigFetched;

    /// The texts of the first "name", "description", "service" and "transport"
    /// children ("" without one); the capabilities from the presence of the
    /// "register", "search", "agents" and "groupchat" children.
    Agent(const std::string& address, const orlix::Element& agent, RequestTracker& tracker);
    /// Copies address, texts, capabilities and session, but neither the
    /// sub-agents, nor a fetch under way, nor connections. An empty name
    /// becomes "No name available (" + jid + ")".
    Agent(const Agent& other);
    Agent& operator=(const Agent&) = delete;
    /// A fetch under way is dropped: its answer no longer reaches the agent.
    virtual ~Agent();

    /// The agent's address, as listed.
    const std::string& JID() const { return jid; }
    ///@{
    /// The text of the "name", "description", "service" or "transport"
    /// child; "" without one (a copy names a nameless agent after its address).
    const std::string& name() const { return agentName; }
    const std::string& description() const { return agentDescription; }
    const std::string& service() const { return agentService; }
    const std::string& transport() const { return agentTransport; }
    ///@}
    /// Whether the listing has a "register" child: the agent takes registrations.
    bool isRegisterable() const { return registerable; }
    /// Whether the listing has a "search" child: the agent can be searched.
    bool isSearchable() const { return searchable; }
    /// Whether the listing has an "agents" child: the agent lists sub-agents.
    bool hasAgents() const { return agents; }
    /// Whether the listing has a "groupchat" child: a conference service.
    bool isGCCapable() const { return groupchat; }

    /// Asks the agent for its sub-agents; does nothing for an agent without
    /// any, for one that has them already and while a request is outstanding.
    void fetch();
    ///@{
    /// Asks the agent for its registration ("jabber:iq:register") or search
    /// ("jabber:iq:search") form, whatever its capabilities say; the answer,
    /// result or error, reaches only slot.
    void requestRegister(const Handler& slot);
    void requestSearch(const Handler& slot);
    ///@}

private:
    void onAgents(const orlix::Element& answer);

    std::string jid;
    std::string agentName;
    std::string agentDescription;
    std::string agentService;
    std::string agentTransport;
    bool registerable;
    bool searchable;
    bool agents;
    bool groupchat;
    bool fetching = false;
    RequestTracker* session;
};

}  // namespace corvane
