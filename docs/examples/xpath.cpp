// Path queries used on their own, outside a session.

#include <iostream>
#include <memory>

#include <orlix/ElementStream.h>
#include <orlix/xpath/Query.h>
#include <orlix/xpath/Value.h>

//! [check]
bool isChatMessage(const orlix::Element& stanza) {
    static orlix::XPath::Query chat("/message[@type='chat']");
    return chat.check(stanza);
}
//! [check]

//! [execute]
// execute() also hands back what the query selected.
void printBodies(orlix::Element& stanza) {
    orlix::XPath::Query bodies("/message/body/text()");
    std::unique_ptr<orlix::XPath::Value> result(bodies.execute(&stanza));
    if (!result->check()) return;
    for (const std::string& text : result->getValues()) std::cout << text << '\n';
}
//! [execute]

int main() {
    std::unique_ptr<orlix::Element> stanza(orlix::ElementStream::parseAtOnce(
        "<message type='chat' from='romeo@example.org'><body>Hello</body></message>"));
    printBodies(*stanza);
    return isChatMessage(*stanza) ? 0 : 1;
}
