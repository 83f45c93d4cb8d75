// Reading and changing a vcard-temp card.

#include <iostream>
#include <string>

#include <corvane/Session.h>
#include <corvane/vCard.h>

//! [vcard]
// A vCard is not a "query" child, so the request is built by hand.
void fetchCard(corvane::Session& session, const std::string& jid) {
    const std::string id = session.getNextID();
    session.registerIQ(id, [](const orlix::Element& iq) {
        const orlix::Element* element = iq.findElement("vCard");
        if (!element) return;
        corvane::vCard card(*element);
        std::cout << card[corvane::vCard::FullName].value << " <" << card[corvane::vCard::Email].value << ">\n";
    });
    session << ("<iq type='get' id='" + id + "' to='" + orlix::escape(jid) +
                "'><vCard xmlns='vcard-temp'/></iq>")
                   .c_str();
}

// Fields missing from the card are created when asked for; toString()
// writes every changed value back.
std::string updatedCard(const orlix::Element& element) {
    corvane::vCard card(element);
    card[corvane::vCard::Nickname].value = "Jules";
    card[corvane::vCard::URL].value = "https://example.org/~juliet";
    return card.toString();
}

void storeCard(corvane::Session& session, const orlix::Element& element) {
    const std::string id = session.getNextID();
    session << ("<iq type='set' id='" + id + "'>" + updatedCard(element) + "</iq>").c_str();
}
//! [vcard]

int main() {
    corvane::Session session;
    fetchCard(session, "romeo@example.org");
    orlix::Element empty("vCard", nullptr);
    empty.putAttrib("xmlns", "vcard-temp");
    storeCard(session, empty);
    return 0;
}
