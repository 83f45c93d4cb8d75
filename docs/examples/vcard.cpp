// Reading and changing a vcard-temp card.

#include <iostream>
#include <string>

#include <corvane/Session.h>
#include <corvane/vCard.h>

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "vcard/vcard.inc"

int main() {
    corvane::Session session;
    fetchCard(session, "romeo@example.org");
    orlix::Element empty("vCard", nullptr);
    empty.putAttrib("xmlns", "vcard-temp");
    storeCard(session, empty);
    return 0;
}
