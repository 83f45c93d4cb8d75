#include <orlix/ElementStream.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using orlix::CDATA;
using orlix::Element;
using orlix::ElementStream;
typedef ElementStream::exception::ParserError ParserError;
typedef ElementStream::exception::IncompleteParse IncompleteParse;

namespace {

// Records every event as text: the root as its opening tag, each stanza in
// full, root-level text with a "text:" prefix, and "end".
class Recorder : public orlix::ElementStreamEventListener {
public:
    void onDocumentStart(Element* root) override {
        events.push_back("start:" + root->toStringEx(false, false));
        delete root;
    }
    void onElement(Element* element) override {
        std::unique_ptr<Element> owned(element);
        events.push_back(element->toString());
        if (onStanza) onStanza(*element);
    }
    void onCDATA(CDATA* text) override {
        events.push_back("text:" + text->getText());
        delete text;
    }
    void onDocumentEnd() override { events.push_back("end"); }

    // Joins consecutive root-level text events, whose number follows the splits.
    std::vector<std::string> joined() const {
        std::vector<std::string> out;
        for (const std::string& e : events) {
            if (e.rfind("text:", 0) == 0 && !out.empty() && out.back().rfind("text:", 0) == 0)
                out.back() += e.substr(5);
            else
                out.push_back(e);
        }
        return out;
    }

    std::vector<std::string> events;
    std::function<void(const Element&)> onStanza;
};

void pushText(ElementStream& stream, const std::string& text) {
    stream.push(text.data(), static_cast<long>(text.size()));
}

const std::string header =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='s1'>";
const std::string transcript = header +
    "\n  <message to='a@b'><body>x &amp; y <![CDATA[&lt;raw>]]></body></message>\n"
    "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>"
    "<presence>\xc3\xa9t\xc3\xa9</presence></stream:stream>";

const std::vector<std::string> expectedEvents = {
    "start:<stream:stream id='s1' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>",
    "text:\n  ",
    "<message to='a@b'><body>x &amp; y &amp;lt;raw&gt;</body></message>",
    "text:\n",
    "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>",
    "<presence>\xc3\xa9t\xc3\xa9</presence>",
    "end",
};

}  // namespace

TEST(ElementStream, DeliversRootStanzasTextAndEnd) {
    Recorder recorder;
    ElementStream testling(&recorder);
    pushText(testling, transcript);
    EXPECT_EQ(expectedEvents, recorder.joined());
}

TEST(ElementStream, EverySplitGivesTheSameEvents) {
    for (std::size_t at = 1; at < transcript.size(); ++at) {
        SCOPED_TRACE(at);
        Recorder recorder;
        ElementStream testling(&recorder);
        pushText(testling, transcript.substr(0, at));
        pushText(testling, transcript.substr(at));
        ASSERT_EQ(expectedEvents, recorder.joined());
    }
}

TEST(ElementStream, ByteByByteGivesTheSameEvents) {
    Recorder recorder;
    ElementStream testling(&recorder);
    for (char c : transcript) testling.push(&c, 1);
    EXPECT_EQ(expectedEvents, recorder.joined());
}

TEST(ElementStream, StanzaIsDeliveredByThePushHoldingItsEndTag) {
    Recorder recorder;
    ElementStream testling(&recorder);
    pushText(testling, header + "<message><body>hel");
    EXPECT_EQ(1u, recorder.events.size());
    pushText(testling, "lo</body>");
    EXPECT_EQ(1u, recorder.events.size());
    pushText(testling, "</message>");
    ASSERT_EQ(2u, recorder.events.size());
    EXPECT_EQ("<message><body>hello</body></message>", recorder.events[1]);
}

TEST(ElementStream, MalformedInputFailsUntilReset) {
    Recorder recorder;
    ElementStream testling(&recorder);
    pushText(testling, header + "<a/>");
    try {
        pushText(testling, "<b></c>");
        FAIL() << "no parser error";
    } catch (const ParserError& e) {
        EXPECT_EQ(7, e.code);  // XML_ERROR_TAG_MISMATCH
        EXPECT_EQ("mismatched tag", e.message);
    }
    EXPECT_THROW(pushText(testling, "<c/>"), ParserError);
    EXPECT_EQ(2u, recorder.events.size());

    testling.reset();
    recorder.events.clear();
    pushText(testling, "<root><x/></root>");
    EXPECT_EQ((std::vector<std::string>{"start:<root>", "<x/>", "end"}), recorder.events);
}

TEST(ElementStream, ListenerExceptionLeavesPushAndTheStreamGoesOn) {
    Recorder recorder;
    recorder.onStanza = [](const Element& e) {
        if (e.getName() == "bad") throw std::runtime_error("slot failed");
    };
    ElementStream testling(&recorder);
    EXPECT_THROW(pushText(testling, header + "<a/><bad/><b/>"), std::runtime_error);
    EXPECT_EQ(3u, recorder.events.size());
    EXPECT_THROW(pushText(testling, "<bad/><c/>"), std::runtime_error);  // <b/> first, then <bad/> again
    pushText(testling, "<d/>");
    EXPECT_EQ((std::vector<std::string>{recorder.events[0], "<a/>", "<bad/>", "<b/>", "<bad/>", "<c/>", "<d/>"}),
              recorder.events);
}

TEST(ElementStream, ResetFromInsideAListenerTakesEffectAfterThePush) {
    Recorder recorder;
    ElementStream testling(&recorder);
    recorder.onStanza = [&](const Element& e) {
        if (e.getName() == "restart") testling.reset();
    };
    pushText(testling, header + "<a/><restart/><ignored/><partial>");
    pushText(testling, "<new><x/></new>");
    EXPECT_EQ((std::vector<std::string>{recorder.events[0], "<a/>", "<restart/>", "start:<new>", "<x/>", "end"}),
              recorder.events);
}

TEST(ElementStream, EntityExpansionBombIsRefused) {
    std::string bomb = "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY a0 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'>";
    for (int i = 1; i < 12; ++i) {
        std::string prev = "&a" + std::to_string(i - 1) + ";";
        std::string value;
        for (int k = 0; k < 10; ++k) value += prev;
        bomb += "<!ENTITY a" + std::to_string(i) + " '" + value + "'>";
    }
    bomb += "]><r><x>&a11;</x></r>";
    EXPECT_THROW(std::unique_ptr<Element>(ElementStream::parseAtOnce(bomb.c_str())), ParserError);
}

TEST(ElementStream, VeryDeepStanzaIsDeliveredAndFreed) {
    const int depth = 200000;
    std::string stanza;
    for (int i = 0; i < depth; ++i) stanza += "<d>";
    for (int i = 0; i < depth; ++i) stanza += "</d>";

    int delivered = 0;
    Recorder recorder;
    recorder.onStanza = [&](const Element&) { ++delivered; };
    ElementStream testling(&recorder);
    pushText(testling, header + stanza + stanza.substr(0, stanza.size() / 2));
    EXPECT_EQ(1, delivered);
    testling.reset();  // discards the half-read second stanza
}

TEST(ParseAtOnce, ReturnsTheRootWithItsChildrenAndText) {
    std::unique_ptr<Element> one(ElementStream::parseAtOnce("<a x='1'/>"));
    EXPECT_EQ("<a x='1'/>", one->toString());
    EXPECT_TRUE(one->empty());

    std::unique_ptr<Element> mixed(ElementStream::parseAtOnce("<a>t<b/>u</a>"));
    EXPECT_EQ("<a>t<b/>u</a>", mixed->toString());
}

TEST(ParseAtOnce, IncompleteOrMalformedDocuments) {
    for (const char* text : {"", "   ", "<a>", "<a><b/>"})
        EXPECT_THROW(ElementStream::parseAtOnce(text), IncompleteParse) << text;
    EXPECT_THROW(ElementStream::parseAtOnce("<a><b></a>"), ParserError);
    EXPECT_THROW(ElementStream::parseAtOnce("<a/><b/>"), ParserError);
}
