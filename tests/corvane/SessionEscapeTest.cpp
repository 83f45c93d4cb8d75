// What callers put into stanzas reaches the wire as well-formed XML: bytes
// XML does not allow become U+FFFD, and a NUL no longer cuts the text that
// sigTransmitXML hands over.
#include <corvane/Message.h>
#include <corvane/Presence.h>
#include <corvane/Session.h>
#include <orlix/ElementStream.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/SessionFixture.h"

using corvane::Message;
using corvane::Presence;
using corvane::Session;
using Lines = std::vector<std::string>;

namespace {

const std::string fffd = "\xef\xbf\xbd";

class SessionEscape : public test::SessionFixture {
protected:
    // Every stanza a server reads from the texts sent since the last take(),
    // as it would parse them after the client's stream header.
    std::vector<std::string> serverReads() {
        struct Reader : orlix::ElementStreamEventListener {
            void onDocumentStart(orlix::Element* root) override { delete root; }
            void onElement(orlix::Element* element) override {
                stanzas.push_back(element->toString());
                delete element;
            }
            void onDocumentEnd() override {}
            std::vector<std::string> stanzas;
        } reader;
        orlix::ElementStream server(&reader);
        std::string wire = "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
        for (const std::string& line : take())
            if (line.rfind("out ", 0) == 0) wire += line.substr(4);
        server.push(wire.data(), static_cast<long>(wire.size()));
        return reader.stanzas;
    }
};

TEST_F(SessionEscape, MessageBodyWithANulGoesOutWholeAndTheNextStanzaStaysApart) {
    logIn();
    testling << Message("ann@host", std::string("before\0after", 12), Message::Chat, false);
    testling << Message("ann@host", "next", Message::Chat, false);
    const std::string first = "<message to='ann@host' type='chat'><body>before" + fffd + "after</body></message>";
    const std::string second = "<message to='ann@host' type='chat'><body>next</body></message>";
    EXPECT_EQ(Lines({"packet " + first, "out " + first, "packet " + second, "out " + second}), take());
}

// Each kind of caller text, with a byte of each forbidden class in it: the
// server reads exactly the stanzas sent, with U+FFFD in place.
TEST_F(SessionEscape, CallerTextsWithForbiddenBytesAreReadByTheServerAsSent) {
    struct Case {
        const char* what;
        std::function<void(Session&)> send;
        std::string read;
    };
    const Case cases[] = {
        {"NUL in a body", [](Session& s) { s << Message("ann@host", std::string("a\0b", 3), Message::Normal, false); },
         "<message to='ann@host' type='normal'><body>a" + fffd + "b</body></message>"},
        {"control character in a status",
         [](Session& s) { s << Presence("", Presence::Available, Presence::Away, "gone\x07", "1"); },
         "<presence><status>gone" + fffd + "</status><show>away</show><priority>1</priority></presence>"},
        {"U+FFFF and a lone surrogate in an address",
         [](Session& s) {
             s << Presence("ann@host/\xef\xbf\xbf\xed\xa0\x80", Presence::Subscribe, Presence::Invalid, "", "0");
         },
         "<presence to='ann@host/" + fffd + fffd + fffd + fffd + "' type='subscribe'/>"},
        {"invalid UTF-8 in a subject",
         [](Session& s) {
             Message message("ann@host", "hi", Message::Normal, false);
             message.setSubject("\xc0\xaf\xe6\x97");
             s << message;
         },
         "<message to='ann@host' type='normal'><body>hi</body><subject>" + fffd + fffd + fffd + "</subject></message>"},
    };
    logIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.send(testling);
        testling << Message("ann@host", "after", Message::Normal, false);
        EXPECT_EQ(Lines({c.read, "<message to='ann@host' type='normal'><body>after</body></message>"}), serverReads());
    }
}

}  // namespace
