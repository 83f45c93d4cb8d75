// Parses the input as one document and hands its root to every class that is
// built from a received element, then reads and writes each of them.
#include <corvane/FilterList.h>
#include <corvane/Message.h>
#include <corvane/Presence.h>
#include <corvane/Roster.h>
#include <corvane/vCard.h>
#include <orlix/ElementStream.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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
    for (const orlix::Node* child : root) {
        if (child->getType() == orlix::Node::ntElement)
            corvane::Roster::Item(*static_cast<const orlix::Element*>(child)).getNickname();
    }
}

void readCard(const orlix::Element& root) {
    corvane::vCard card(root);
    for (int field = corvane::vCard::Given; field <= corvane::vCard::Description; ++field)
        card[static_cast<corvane::vCard::Field>(field)].value += "&<x>";
    card.toString();
}

}  // namespace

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
    return 0;
}
