/*
 * Opens sessions that differ only in who watches the outgoing traffic, feeds them the same
 * requests and compares the collected texts byte for byte. The list of sent texts is cleared once
 * the server's header has been received, so that it holds only the answer and, after
 * disconnecting, the closing tag. Two further tests write out complete disco and version answers,
 * which the comparison alone could not catch if both forms were wrong in the same way.
 */
#include <corvane/Session.h>
#include <corvane/Version.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/SessionFixture.h"

using corvane::Session;
using Lines = std::vector<std::string>;

namespace {

// The automatic answers go out as a packet when an outgoing path query or a
// sigTransmitPacket slot would see it, and as text written directly when
// none would: both must be the same bytes.
class SessionAnswerText : public ::testing::Test {
protected:
    // The observer to attach: none, a packet slot or an outgoing path query.
    enum Watch { Nothing, PacketSlot, OutgoingQuery };

    // A session that has received the server's stream and answers with the
    // texts below, watched as asked; every text it sends goes to the list.
    std::unique_ptr<Session> open(Watch watch, Lines& sent) {
        auto session = std::make_unique<Session>();
        // The slot keeps a reference to the caller's list, which therefore has to outlive the
        // session.
        session->sigTransmitXML.connect([&sent](const char* text) { sent.push_back(text); });
        session->sigVersionRequest.connect([](std::string& name, std::string& version, std::string& os) {
            // The texts hold markup characters, quotes, control characters and broken UTF-8, so
            // that any difference in escaping between the two forms becomes visible.
            name = "N&<'\"";
            // The length is given because the text contains a null character, at which a plain
            // literal would end. The 7 counts 1, CR, LF, 2, tab, null and the byte 1.
            version = std::string("1\r\n2\t\0\x01", 7);
            // Neither part is valid UTF-8: 0xff never occurs in it, and 0xc3 needs a continuation
            // byte that "(" is not.
            os = "\xff\xc3(";
        });
        session->sigLastRequest.connect([](std::string& seconds) { seconds = "4'2&"; });
        session->addFeature("a&b");
        session->addFeature("x'y\"z");
        // The slot does nothing; being connected is what matters.
        if (watch == PacketSlot) session->sigTransmitPacket.connect([](const corvane::Packet&) {});
        // The final false registers the query for outgoing stanzas. It asks for presence, so it
        // does not match the iq answers, and its being registered is enough.
        if (watch == OutgoingQuery)
            session->registerXPath(
                "/presence", [](const orlix::Element&) {}, false);
        session->connect("host", Session::Password, "joe", "work", "secret", false, false);
        session->push(test::serverHeader, static_cast<long>(std::string(test::serverHeader).size()));
        // Drops the texts sent while the stream was opened, which are not part of the comparison.
        sent.clear();
        return session;
    }

    // Uses a fresh session for each call, so nothing carries over from one request or observer to
    // the next. The list is declared before the session and so is destroyed after it.
    Lines answers(Watch watch, const std::string& request) {
        Lines sent;
        std::unique_ptr<Session> session = open(watch, sent);
        session->push(request.data(), static_cast<long>(request.size()));
        session->disconnect();
        return sent;
    }
};

// The requests cover an id and an address that need escaping, a missing sender, the last-activity
// query and a disco query with a node.
TEST_F(SessionAnswerText, TextIsThePacketsBytes) {
    const char* const requests[] = {
        "<iq type='get' id='v1' from='host/res'><query xmlns='jabber:iq:version'/></iq>",
        "<iq type='get' id='a&apos;b&amp;' from='o&apos;&quot;&lt;&#10;/r'><query xmlns='jabber:iq:version'/></iq>",
        "<iq type='get' id='v2'><query xmlns='jabber:iq:version'/></iq>",
        "<iq type='get' id='l1' from='host'><query xmlns='jabber:iq:last'/></iq>",
        "<iq type='get' id='d1' from='host'><query xmlns='http://jabber.org/protocol/disco#info' node='n'/></iq>",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        const Lines direct = answers(Nothing, request);
        ASSERT_EQ(2u, direct.size());  // the answer, then the closing tag
        EXPECT_EQ(answers(PacketSlot, request), direct);
        EXPECT_EQ(answers(OutgoingQuery, request), direct);
    }
    // A request without an id is answered neither way.
    for (Watch watch : {Nothing, PacketSlot, OutgoingQuery})
        EXPECT_EQ(Lines({"</stream:stream>"}),
                  answers(watch, "<iq type='get'><query xmlns='jabber:iq:version'/></iq>"));
}

// Adds no features and connects no version or last-activity slot, and the session still lists its
// own four in this order.
TEST_F(SessionAnswerText, DiscoInfoWithoutFeaturesListsTheSessionsOwn) {
    Lines sent;
    Session session;
    session.sigTransmitXML.connect([&sent](const char* text) { sent.push_back(text); });
    session.connect("host", Session::Password, "joe", "work", "secret", false, false);
    session >> test::serverHeader;
    sent.clear();
    session >> "<iq type='get' id='d1' from='host'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>";
    session.disconnect();

    EXPECT_EQ(Lines({"<iq id='d1' to='host' type='result'><query xmlns='http://jabber.org/protocol/disco#info'>"
                     "<identity category='client' type='pc'/><feature var='http://jabber.org/protocol/disco#info'/>"
                     "<feature var='jabber:iq:last'/><feature var='jabber:iq:version'/>"
                     "<feature var='urn:xmpp:ping'/></query></iq>",
                     "</stream:stream>"}),
              sent);
}

// The session appends its own name and version to the application's "1.0". CORVANE_VERSION is
// joined in as a string literal, so the expected text follows the library's version.
TEST_F(SessionAnswerText, VersionAnswerOfTheProtocolExample) {
    Lines sent;
    Session session;
    session.sigTransmitXML.connect([&sent](const char* text) { sent.push_back(text); });
    session.sigVersionRequest.connect([](std::string& name, std::string& version, std::string& os) {
        name = "N";
        version = "1.0";
        os = "O";
    });
    session.connect("host", Session::Password, "joe", "work", "secret", false, false);
    session >> test::serverHeader;
    sent.clear();
    session >> "<iq type='get' id='ver1' from='host/res'><query xmlns='jabber:iq:version'/></iq>";

    // Checked before disconnecting, so the answer is the only text and no closing tag follows it.
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(
        "<iq id='ver1' to='host/res' type='result'><query xmlns='jabber:iq:version'><name>N</name>"
        "<version>1.0 (powered by corvane " CORVANE_VERSION ")</version><os>O</os></query></iq>",
        sent[0]);
    session.disconnect();
}

}  // namespace
