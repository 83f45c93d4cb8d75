// Parses the input as one document and hands its root to every class that is
// built from a received element, then reads and writes each of them. The
// discovery cache and the agents get it as the answer to each of their
// requests, whatever id it carried.
#include <corvane/AgentList.h>
#include <corvane/FilterList.h>
#include <corvane/Message.h>
#include <corvane/Presence.h>
#include <corvane/Roster.h>
#include <corvane/Session.h>
#include <corvane/vCard.h>
#include <orlix/ElementStream.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "quiet.h"

namespace {

void readMessage(const orlix::Element& root) {
    corvane::Message message(root);
    message.getBody();
    message.getSubject();
    message.getThread();
    message.getDateTime("%c");
    message.replyTo("re").toString();
    message.composing().toString();
}

void readPresence(const orlix::Element& root) {
    corvane::Presence presence(root);
    presence.getShow_str();
    presence.getStatus();
    presence.getPriority();
    presence.toString();
}

void readRosterItems(const orlix::Element& root) {
    corvane::Roster::Item item(root);
    item.getJID();
    for (const orlix::Node* child : root)
        if (child->getType() == orlix::Node::ntElement)
            corvane::Roster::Item(*static_cast<const orlix::Element*>(child)).getNickname();
}

void readCard(const orlix::Element& root) {
    corvane::vCard card(root);
    for (int field = corvane::vCard::Given; field <= corvane::vCard::Description; ++field)
        card[static_cast<corvane::vCard::Field>(field)].value += "&<x>";
    card.toString();
}

// Answers every request the session sends with root, for a few rounds.
void answerRequests(corvane::Session& session, std::vector<std::string>& ids, const orlix::Element& root) {
    for (int round = 0; round < 4 && !ids.empty(); ++round) {
        std::vector<std::string> asked;
        asked.swap(ids);
        for (const std::string& id : asked) {
            orlix::Element answer(root);
            answer.putAttrib("id", id);
            session >> answer.toString().c_str();
        }
    }
}

void readDiscoveryAndAgents(const orlix::Element& root) {
    std::vector<std::string> ids;
    corvane::Session session;
    session.sigTransmitXML.connect([&](const char* text) {
        const char* id = std::strstr(text, " id='");
        if (!id) return;
        id += 5;
        ids.emplace_back(id, std::strcspn(id, "'"));
    });
    session.connect("host", corvane::Session::Password, "joe", "work", "secret", false, false);
    session >> "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='s1'>";
    ids.clear();

    int delivered = 0;
    auto count = [&](const corvane::DiscoDB::Item*) { ++delivered; };
    session.discoDB().cache(root.getAttrib("from"), count, true);
    session.discoDB().cache(root.getAttrib("from"), "node", count, false);
    answerRequests(session, ids, root);

    // The agent list is read from the answer's query, as an application would.
    const orlix::Element* query = root.findElement("query");
    corvane::AgentList agents(query ? *query : root, session);
    for (corvane::Agent& agent : agents) agent.fetch();
    answerRequests(session, ids, root);
    session.discoDB().clear();
    session.disconnect();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceStandardError();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<orlix::Element> root;
    try {
        root.reset(orlix::ElementStream::parseAtOnce(text.c_str()));
    } catch (const orlix::ElementStream::exception::ParserError&) {
        return 0;
    } catch (const orlix::ElementStream::exception::IncompleteParse&) {
        return 0;
    }
    readMessage(*root);
    readPresence(*root);
    readRosterItems(*root);
    corvane::FilterList(*root).toXML();
    readCard(*root);
    readDiscoveryAndAgents(*root);
    return 0;
}
