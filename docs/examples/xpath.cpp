// Path queries used on their own, outside a session.

#include <iostream>
#include <memory>

#include <orlix/ElementStream.h>
#include <orlix/xpath/Query.h>
#include <orlix/xpath/Value.h>

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "xpath/check.inc"
#include "xpath/execute.inc"

int main() {
    std::unique_ptr<orlix::Element> stanza(orlix::ElementStream::parseAtOnce(
        "<message type='chat' from='romeo@example.org'><body>Hello</body></message>"));
    printBodies(*stanza);
    return isChatMessage(*stanza) ? 0 : 1;
}
