/*
 * Tests the incremental XML reader ElementStream by pushing text into it and comparing the events
 * its listener receives. Recorder turns events into strings and offers hooks through which a test
 * throws, resets, pushes more or destroys the stream from inside a callback. The same input is
 * often pushed whole and in pieces, since the events must not depend on where the bytes were
 * split. Further groups cover the limits on size, depth and nodes, memory use, long tokens, text
 * encodings and the one-call parseAtOnce().
 */
#include <orlix/ElementStream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/AllocatedBytes.h"
#include "support/CaseName.h"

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
    // The listener owns what it is handed. The unique_ptr frees the element even when the hook
    // throws, and the event is recorded before the hook runs, so a throwing hook still leaves its
    // event in the list.
    void onDocumentStart(Element* root) override {
        std::unique_ptr<Element> owned(root);
        events.push_back("start:" + root->toStringEx(false, false));
        if (onRoot) onRoot(*root);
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
    // Recorded before the hook, because the hook may destroy the stream that is calling.
    void onDocumentEnd() override {
        events.push_back("end");
        if (onEnd) onEnd();
    }

    // Joins consecutive root-level text events, whose number follows the splits.
    std::vector<std::string> joined() const {
        // One stretch of text may arrive as "text:a" and "text:b" or as "text:ab"; both become
        // "text:ab" here. The substr(5) drops the prefix of the later piece.
        std::vector<std::string> out;
        for (const std::string& e : events)
            if (e.rfind("text:", 0) == 0 && !out.empty() && out.back().rfind("text:", 0) == 0)
                out.back() += e.substr(5);
            else
                out.push_back(e);
        return out;
    }

    // The events without root-level text.
    std::vector<std::string> withoutText() const {
        // For tests where text between stanzas is of no interest, or where its number of pieces
        // would disturb the indices.
        std::vector<std::string> out;
        for (const std::string& e : events)
            if (e.rfind("text:", 0) != 0) out.push_back(e);
        return out;
    }

    // In order of arrival. Tests count or index it directly where no root-level text is expected,
    // and go through joined() or withoutText() otherwise.
    std::vector<std::string> events;
    std::function<void(const Element&)> onRoot;
    std::function<void(const Element&)> onStanza;
    std::function<void()> onEnd;
};

// The length is passed explicitly, so zero bytes inside the text go through as well; the UTF-16
// documents further down contain them.
void pushText(ElementStream& stream, const std::string& text) {
    stream.push(text.data(), static_cast<long>(text.size()));
}

// All at once when chunk is 0, otherwise in pieces of chunk bytes.
void pushInPieces(ElementStream& stream, const std::string& text, std::size_t chunk) {
    // For an empty text chunk stays 0, but the loop then never starts, so nothing is pushed at
    // all.
    if (chunk == 0) chunk = text.size();
    for (std::size_t at = 0; at < text.size(); at += chunk) pushText(stream, text.substr(at, chunk));
}

// The parser error the call throws as "code message", or "" when none.
std::string errorOf(const std::function<void()>& call) {
    // Catches parser errors only. Another exception, such as one thrown by a hook, leaves
    // errorOf() and fails the test.
    try {
        call();
    } catch (const ParserError& e) {
        return std::to_string(e.code) + " " + e.message;
    }
    return "";
}

// The hook runs after Recorder has stored the event, so a stanza that makes it throw still shows
// up in events.
void throwOnStanzasNamed(Recorder& recorder, const std::string& name) {
    recorder.onStanza = [name](const Element& e) {
        if (e.getName() == name) throw std::runtime_error("slot failed");
    };
}

std::string repeat(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

const std::string header =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='s1'>";
// Puts into one stream what a split could disturb: entities, a CDATA section next to plain text, a
// prefixed stanza, two-byte UTF-8 letters and white space between stanzas.
const std::string transcript = header +
                               "\n  <message to='a@b'><body>x &amp; y <![CDATA[&lt;raw>]]></body></message>\n"
                               "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>"
                               "<presence>\xc3\xa9t\xc3\xa9</presence></stream:stream>";

// Differs from the input where the elements are written out again: the root's id comes first, and
// the CDATA section's literal &lt;raw> joins the text before it and is escaped as &amp;lt;raw&gt;.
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

// The baseline for the two tests below: the whole transcript in a single push. joined() is used
// because the number of text events is not fixed.
TEST(ElementStream, DeliversRootStanzasTextAndEnd) {
    Recorder recorder;
    ElementStream testling(&recorder);
    pushText(testling, transcript);
    EXPECT_EQ(expectedEvents, recorder.joined());
}

// The cut falls once at each position inside the transcript, so also within tags, entities, the
// CDATA markers and the two bytes of one letter. ASSERT stops at the first position that fails,
// and the trace names it.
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

// Here no token longer than one byte arrives in a single push, so the reader has to carry its
// state across each of them.
TEST(ElementStream, ByteByByteGivesTheSameEvents) {
    Recorder recorder;
    ElementStream testling(&recorder);
    for (char c : transcript) testling.push(&c, 1);
    EXPECT_EQ(expectedEvents, recorder.joined());
}

// The single event after the first two pushes is the root's start. The text "hel" and "lo" comes
// from different pushes but must end up as one body.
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

// One error comes from expat (code 7), the other from the stream's own depth limit (code -2); both
// must leave the stream in the same state. With a maximum depth of 1, <a/> passes because the root
// does not count as a level, while <c/> inside <b> is level 2.
TEST(ElementStream, ParserErrorIsReportedOnceAndLaterBytesAreDroppedUntilReset) {
    const std::pair<const char*, std::string> failures[] = {
        {"<b></c>", "7 mismatched tag"},  // XML_ERROR_TAG_MISMATCH
        {"<b><c/></b>", "-2 element deeper than the maximum depth of 1 levels"},
    };
    for (const auto& [bytes, error] : failures) {
        SCOPED_TRACE(bytes);
        Recorder recorder;
        ElementStream testling(&recorder);
        testling.setMaxDepth(1);
        pushText(testling, header + "<a/>");
        EXPECT_EQ(error, errorOf([&] { pushText(testling, bytes); }));
        // Neither good nor bad XML raises the error a second time, and a push of no bytes does not
        // either. The two events are still the root and <a/>.
        EXPECT_EQ("", errorOf([&] { pushText(testling, "<c/>"); }));
        EXPECT_EQ("", errorOf([&] { pushText(testling, "</a></b>"); }));
        testling.push(nullptr, 0);
        EXPECT_EQ(2u, recorder.events.size());

        // Clears the error but not the depth limit; <x/> passes because it is on level 1.
        testling.reset();
        recorder.events.clear();
        pushText(testling, "<root><x/></root>");
        EXPECT_EQ((std::vector<std::string>{"start:<root>", "<x/>", "end"}), recorder.events);
    }
}

// The exception cuts a push short but loses no bytes: what follows the stanza that caused it waits
// in the stream. The first push therefore ends with three events, and <b/> is delivered at the
// start of the second, <c/> at the start of the third.
TEST(ElementStream, ListenerExceptionLeavesPushAndTheStreamGoesOn) {
    Recorder recorder;
    throwOnStanzasNamed(recorder, "bad");
    ElementStream testling(&recorder);
    EXPECT_THROW(pushText(testling, header + "<a/><bad/><b/>"), std::runtime_error);
    EXPECT_EQ(3u, recorder.events.size());
    EXPECT_THROW(pushText(testling, "<bad/><c/>"), std::runtime_error);  // <b/> first, then <bad/> again
    pushText(testling, "<d/>");
    EXPECT_EQ((std::vector<std::string>{recorder.events[0], "<a/>", "<bad/>", "<b/>", "<bad/>", "<c/>", "<d/>"}),
              recorder.events);
}

// The reset drops the rest of the running push, here <ignored/> and <partial>, and the next push
// starts a new document with a root of its own.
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

// Each of the eleven entities after a0 repeats the one before it ten times, so &a11; stands for
// 10^11 copies of a0 although the document is short. The test only finishes in reasonable time and
// memory if the expansion is stopped early.
TEST(ElementStream, EntityExpansionBombIsRefused) {
    std::string bomb = "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY a0 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'>";
    for (int i = 1; i < 12; ++i) {
        std::string prev = "&a" + std::to_string(i - 1) + ";";
        std::string value;
        for (int k = 0; k < 10; ++k) value += prev;
        bomb += "<!ENTITY a" + std::to_string(i) + " '" + value + "'>";
    }
    bomb += "]><r><x>&a11;</x></r>";
    // The unique_ptr is there for the failing case: if a tree were returned after all, it would be
    // freed.
    EXPECT_THROW(std::unique_ptr<Element>(ElementStream::parseAtOnce(bomb.c_str())), ParserError);
}

// At 200,000 levels, code that called itself once per level could use up the call stack, be it in
// building the tree, in Recorder's toString() or in freeing it.
TEST(ElementStream, VeryDeepStanzaIsDeliveredAndFreed) {
    const int depth = 200000;
    std::string stanza;
    for (int i = 0; i < depth; ++i) stanza += "<d>";
    for (int i = 0; i < depth; ++i) stanza += "</d>";

    int delivered = 0;
    Recorder recorder;
    recorder.onStanza = [&](const Element&) { ++delivered; };
    ElementStream testling(&recorder);
    // The default of 1024 levels would refuse this stanza. The other defaults need no change: it
    // has 1,400,000 bytes and 200,000 nodes.
    testling.setMaxDepth(depth);
    // Half the stanza is 700,000 bytes: 600,000 for all the opening tags and 100,000 for 25,000
    // end tags. So 175,000 elements are still open when reset() discards them.
    pushText(testling, header + stanza + stanza.substr(0, stanza.size() / 2));
    EXPECT_EQ(1, delivered);
    testling.reset();  // discards the half-read second stanza
}

// Limits: each case is run whole, byte by byte and in small pieces.
class ElementStreamLimits : public ::testing::TestWithParam<std::size_t> {};

// Each shape gets its bytes from another place. A comment or the spaces in an end tag count as
// well, although the delivered element holds neither. The "text" stanza has 3032 bytes, so it
// passes with a limit of 3032 and fails with 3031.
TEST_P(ElementStreamLimits, AnElementOfTheSizeLimitPassesOneByteMoreFails) {
    const std::vector<std::pair<const char*, std::string>> stanzas = {
        {"text", "<message><body>" + std::string(3000, 'x') + "</body></message>"},
        {"attribute", "<message to='" + std::string(3000, 'x') + "'/>"},
        {"children", "<query>" + repeat("<item/>", 400) + "</query>"},
        {"comment", "<message><!--" + std::string(3000, 'x') + "--></message>"},
        {"name", "<m" + std::string(3000, 'x') + "/>"},
        {"endTag", "<m></m" + std::string(3000, ' ') + ">"},
    };
    for (const auto& [name, stanza] : stanzas) {
        for (std::size_t limit : {stanza.size(), stanza.size() - 1}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(limit));
            Recorder recorder;
            ElementStream testling(&recorder);
            testling.setMaxElementSize(limit);
            // The <a/> in front shows that the count starts anew with each stanza: its four bytes
            // added to the stanza's would exceed even the larger limit.
            std::string error = errorOf([&] { pushInPieces(testling, header + "<a/>" + stanza + "<b/>", GetParam()); });
            if (limit == stanza.size()) {
                EXPECT_EQ("", error);
                EXPECT_EQ(4u, recorder.events.size());
            } else {
                EXPECT_EQ("-1 element larger than the maximum element size of " + std::to_string(limit) + " bytes",
                          error);
                // Neither the stanza that is too large nor the <b/> after it arrives, but what was
                // complete before them does.
                EXPECT_EQ((std::vector<std::string>{expectedEvents[0], "<a/>"}), recorder.events);
            }
        }
    }
}

// The levels are a, b, c and d; the text t and the attribute x add none, and neither does the
// root. The stanza is sent twice, so that a depth not counted back down at the end tags would show
// with the limit of 4.
TEST_P(ElementStreamLimits, AnElementOfTheDepthLimitPassesOneLevelMoreFails) {
    const std::string stanza = "<a><b><c x='1'>t<d/></c></b></a>";  // four levels
    for (std::size_t limit : {4, 3}) {
        SCOPED_TRACE(limit);
        Recorder recorder;
        ElementStream testling(&recorder);
        testling.setMaxDepth(limit);
        std::string error = errorOf([&] { pushInPieces(testling, header + stanza + stanza, GetParam()); });
        if (limit == 4) {
            EXPECT_EQ("", error);
            EXPECT_EQ(3u, recorder.events.size());
        } else {
            EXPECT_EQ("-2 element deeper than the maximum depth of 3 levels", error);
            EXPECT_EQ(1u, recorder.events.size());
        }
    }
}

// Elements, attributes and runs of text each count as a node, an attribute with an empty value
// included. In the case with a comment the nodes are q, "xy", a, z, b and "&w": neither the
// comment nor the change from an entity to a CDATA section starts a new run. Two equal stanzas in
// a row show that the count restarts.
TEST_P(ElementStreamLimits, AnElementOfTheNodeLimitPassesOneNodeMoreFails) {
    // Each stanza holds six nodes.
    const std::vector<std::pair<const char*, std::string>> stanzas = {
        {"elements", "<q><a/><b/><c/><d/><e/></q>"},
        {"attributes", "<q a='1' b='' c='3' d='4' e='5'/>"},
        {"textRuns", "<q>x<a/>y<b/>z</q>"},
        {"textSplitByACommentIsOneRun", "<q>x<!--c-->y<a/>z<b/>&amp;<![CDATA[w]]></q>"},
        {"nested", "<q><a><b x='1'>t<c/></b></a></q>"},
    };
    for (const auto& [name, stanza] : stanzas) {
        for (std::size_t limit : {6, 5}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(limit));
            Recorder recorder;
            ElementStream testling(&recorder);
            testling.setMaxNodes(limit);
            std::string error =
                errorOf([&] { pushInPieces(testling, header + "<a/>" + stanza + stanza + "<b/>", GetParam()); });
            if (limit == 6) {
                EXPECT_EQ("", error);
                EXPECT_EQ(5u, recorder.events.size());
            } else {
                EXPECT_EQ("-3 element of more than the maximum of 5 nodes", error);
                EXPECT_EQ((std::vector<std::string>{expectedEvents[0], "<a/>"}), recorder.events);
            }
        }
    }
}

// What is not a stanza is held to the size limit too: the root's tag, comments, processing
// instructions and the root's end tag. Each has at least 200 bytes against a limit of 150, which
// the plain header stays below. The number beside each stream is the count of events before the
// failure: 0 when the root itself never starts, 2 for the root and <a/>.
TEST_P(ElementStreamLimits, TheRootTagAndMarkupBetweenStanzasCountAsElements) {
    const std::string large(200, 'x');
    const std::vector<std::pair<std::string, std::size_t>> streams = {
        {"<stream:stream a='" + large + "'><a/>", 0},
        {"<?xml version='1.0'?><!--" + large + "--><stream:stream><a/>", 0},
        {header + "<a/><!--" + large + "--><b/>", 2},
        {header + "<a/><?pi " + large + "?><b/>", 2},
        {header + "<a/></stream:stream" + std::string(200, ' ') + ">", 2},
    };
    for (const auto& [stream, delivered] : streams) {
        SCOPED_TRACE(stream);
        Recorder recorder;
        ElementStream testling(&recorder);
        testling.setMaxElementSize(150);
        EXPECT_EQ("-1 element larger than the maximum element size of 150 bytes",
                  errorOf([&] { pushInPieces(testling, stream, GetParam()); }));
        EXPECT_EQ(delivered, recorder.events.size());
    }
}

// The counterpart to the test above: 1000 spaces pass a limit of 150 because the stream hands such
// text on as it comes. How many pieces it comes in depends on the pushes, hence joined().
TEST_P(ElementStreamLimits, TextDirectlyInsideTheRootIsNotHeldSoNotLimited) {
    Recorder recorder;
    ElementStream testling(&recorder);
    testling.setMaxElementSize(150);
    pushInPieces(testling, header + "<a/>" + std::string(1000, ' ') + "<b/>", GetParam());
    EXPECT_EQ((std::vector<std::string>{expectedEvents[0], "<a/>", "text:" + std::string(1000, ' '), "<b/>"}),
              recorder.joined());
}

// Twenty references of three bytes each expand to 20,000 bytes, which lies between the two limits.
// Counted by its source, the stanza would have fewer than 100 bytes and pass both. The entity's
// declaration of a little over 1000 bytes passes either way, so the root's start is always
// delivered.
TEST_P(ElementStreamLimits, EntityTextAndAttributesCountWithTheirExpandedLength) {
    const std::string prolog =
        "<?xml version='1.0'?><!DOCTYPE stream [<!ENTITY e '" + std::string(1000, 'y') + "'>]><stream>";
    for (const std::string& stanza : {"<m>" + repeat("&e;", 20) + "</m>", "<m a='" + repeat("&e;", 20) + "'/>"}) {
        for (std::size_t limit : {30000, 10000}) {
            SCOPED_TRACE(stanza + " at " + std::to_string(limit));
            Recorder recorder;
            ElementStream testling(&recorder);
            testling.setMaxElementSize(limit);
            std::string error = errorOf([&] { pushInPieces(testling, prolog + stanza, GetParam()); });
            EXPECT_EQ(limit == 10000, !error.empty()) << error;
            EXPECT_EQ(limit == 10000 ? 1u : 2u, recorder.events.size());
        }
    }
}

// The 0 pushes each text whole (see pushInPieces).
INSTANTIATE_TEST_SUITE_P(Pieces, ElementStreamLimits, ::testing::Values(0, 1, 7, 100), test::PieceSizeName());

TEST(ElementStreamLimits, DefaultsAndSetters) {
    Recorder recorder;
    ElementStream testling(&recorder);
    // Each default is compared both with a literal and with its constant, so a change of the
    // constant does not go unnoticed.
    EXPECT_EQ(10u * 1024 * 1024, testling.getMaxElementSize());
    EXPECT_EQ(ElementStream::defaultMaxElementSize, testling.getMaxElementSize());
    EXPECT_EQ(1024u, testling.getMaxDepth());
    EXPECT_EQ(ElementStream::defaultMaxDepth, testling.getMaxDepth());
    EXPECT_EQ(450000u, testling.getMaxNodes());
    EXPECT_EQ(ElementStream::defaultMaxNodes, testling.getMaxNodes());
    testling.setMaxElementSize(10);
    testling.setMaxDepth(2);
    testling.setMaxNodes(3);
    testling.reset();  // limits belong to the stream, not to one document
    EXPECT_EQ(10u, testling.getMaxElementSize());
    EXPECT_EQ(2u, testling.getMaxDepth());
    EXPECT_EQ(3u, testling.getMaxNodes());
    // Zero switches a limit off rather than bringing its default back: the stanza below has 3001
    // levels, more than the default 1024, and also exceeds the small limits set before.
    testling.setMaxElementSize(0);
    testling.setMaxDepth(0);
    testling.setMaxNodes(0);
    pushText(testling, header + "<a>" + repeat("<b>", 3000) + std::string(100000, 'x') + repeat("</b>", 3000) + "</a>");
    EXPECT_EQ(2u, recorder.events.size());
}

// Each push adds 1024 children of four bytes, 4096 bytes in all. Together with the three bytes of
// <a>, the 256th push exceeds 1 MiB and throws, which ends the loop before its 300 rounds. At that
// point there are fewer children than the default node limit of 450,000, so the size limit is the
// one that strikes.
TEST(ElementStreamLimits, AnElementOverTheLimitIsFreedAtOnce) {
    Recorder recorder;
    ElementStream testling(&recorder);
    testling.setMaxElementSize(1024 * 1024);
    pushText(testling, header);
    // Taken after the header, so that only what the large element adds is measured.
    const std::size_t before = test::allocatedBytes();
    const std::string children = repeat("<b/>", 1024);
    std::string error = errorOf([&] {
        pushText(testling, "<a>");
        for (int i = 0; i < 300; ++i) pushText(testling, children);
    });
    EXPECT_EQ("-1 element larger than the maximum element size of 1048576 bytes", error);
    // The tree of 262,144 children took tens of MiB; the stream keeps no more than its error.
    EXPECT_LT(test::allocatedBytes(), before + 64 * 1024);
}

// The largest stanza of each shape the default limits admit, and one
// more unit of it, which crosses a limit.
TEST(ElementStreamLimits, TheDefaultsAdmitTheLargestStanzaOfEachShape) {
    const std::size_t nodes = ElementStream::defaultMaxNodes;
    const std::size_t size = ElementStream::defaultMaxElementSize;
    const std::size_t depth = ElementStream::defaultMaxDepth;
    struct Shape {
        const char* name;
        std::function<std::string(std::size_t)> stanza;  // with the given number of units
        // The most units that still pass. Units are nodes, bytes or levels, depending on the
        // shape; the text shape subtracts the seven bytes of its own tags.
        std::size_t largest;
        int code;
    };
    const Shape shapes[] = {
        {"emptyElements", [](std::size_t n) { return "<m>" + repeat("<b/>", n - 1) + "</m>"; }, nodes, -3},
        {"elementsAndText", [](std::size_t n) { return "<m>" + repeat("<b/>x", (n - 1) / 2) + "</m>"; }, nodes, -3},
        {"attributes",
         [](std::size_t n) {
             std::string tag = "<m";
             for (std::size_t i = 1; i < n; ++i) tag += " a" + std::to_string(i) + "=''";
             return tag + "/>";
         },
         nodes, -3},
        {"text", [](std::size_t n) { return "<m>" + std::string(n - 7, 'x') + "</m>"; }, size, -1},
        {"nesting", [](std::size_t n) { return repeat("<b>", n) + repeat("</b>", n); }, depth, -2},
    };
    for (const Shape& shape : shapes) {
        // Two more units for the node shapes, because elementsAndText adds nodes in pairs: 450,000
        // units give 449,999 nodes, and only 450,002 units give 450,001, one over the limit.
        for (std::size_t units : {shape.largest, shape.largest + (shape.code == -3 ? 2 : 1)}) {
            SCOPED_TRACE(std::string(shape.name) + " of " + std::to_string(units));
            Recorder recorder;
            ElementStream testling(&recorder);
            std::string error = errorOf([&] { pushInPieces(testling, header + shape.stanza(units), 65536); });
            if (units == shape.largest) {
                EXPECT_EQ("", error);
                EXPECT_EQ(2u, recorder.events.size());
            } else {
                // Compares just the code in front of the first space, as the message differs from
                // limit to limit.
                EXPECT_EQ(std::to_string(shape.code), error.substr(0, error.find(' ')));
            }
        }
    }
}

// expat keeps the names it has read for the whole document; the stream
// starts it afresh between stanzas, which neither the events nor the checks
// of well-formedness show, whatever the pieces.
class ElementStreamManyNames : public ::testing::TestWithParam<std::size_t> {};

// Forty stanzas of 20,000 names each make 800,000 different names, so memory kept per name adds up
// far beyond the bound checked below.
TEST_P(ElementStreamManyNames, StanzasOfNewNamesLeaveNoMemoryBehind) {
    constexpr int stanzas = 40, names = 20000;
    std::vector<std::string> texts;
    for (int i = 0; i < stanzas; ++i) {
        std::string text = "<m n='" + std::to_string(i) + "'>";
        for (int j = 0; j < names; ++j) text += "<n" + std::to_string(i) + "_" + std::to_string(j) + " a='1'/>";
        texts.push_back(text + "</m>\n");
    }
    // Looks at each stanza and frees it without calling Recorder's version, which would store the
    // text in events and so count towards the memory measured here.
    class Checker : public Recorder {
    public:
        void onElement(Element* element) override {
            std::unique_ptr<Element> owned(element);
            const std::string n = element->getAttrib("n");
            // The cast holds because the last child is an element: the only white space stands
            // after </m>, outside the stanza.
            const auto* last = static_cast<const Element*>(*std::prev(element->end()));
            if (element->size() == names && last->getName() == "n" + n + "_" + std::to_string(names - 1) &&
                last->getAttrib("a") == "1")
                ++good;
            else
                ++bad;
        }
        int good = 0, bad = 0;
    } checker;
    ElementStream testling(&checker);
    pushInPieces(testling, header, GetParam());
    // The texts were built before this point, so their own memory does not enter the difference.
    const std::size_t before = test::allocatedBytes();
    for (const std::string& text : texts) pushInPieces(testling, text, GetParam());
    // Without a new parser expat would hold some 50 MiB of names.
    EXPECT_LT(test::allocatedBytes(), before + 16 * 1024 * 1024);
    EXPECT_EQ(stanzas, checker.good);
    EXPECT_EQ(0, checker.bad);
    // A fresh parser must still notice a wrong end tag inside a root whose start it never read
    // itself.
    EXPECT_EQ("7 mismatched tag", errorOf([&] { pushInPieces(testling, "<a></b>", GetParam()); }));
}

// The stanza of 280,000 bytes is there to bring about a new parser. What follows it must then be
// read as still inside the root: text with an entity, another stanza, more text and the root's end
// tag. In joined() these stand at the indices 2 to 5, after the root and the large stanza.
TEST_P(ElementStreamManyNames, TheRootEndsAsBeforeAfterANewParser) {
    std::string stanza = "<m>";
    for (int j = 0; j < 70000; ++j) stanza += "<e/>";
    stanza += "</m>";
    Recorder recorder;
    recorder.onStanza = [](const Element&) {};
    ElementStream testling(&recorder);
    pushInPieces(testling, header + stanza + " text &amp; <a/>more</stream:stream>", GetParam());
    const std::vector<std::string> events = recorder.withoutText();
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ("<a/>", events[2]);
    EXPECT_EQ("end", events[3]);
    EXPECT_EQ("text: text & ", recorder.joined()[2]);
    EXPECT_EQ("text:more", recorder.joined()[4]);
}

INSTANTIATE_TEST_SUITE_P(Pieces, ElementStreamManyNames, ::testing::Values(0, 1000, 7));

// The longest answers a server sends a client in practice.
TEST(ElementStreamLimits, DefaultsLetALargeRosterAndAVCardPhotoThrough) {
    std::string roster = "<iq type='result' id='j2'><query xmlns='jabber:iq:roster'>";
    // Each item makes eight nodes: the item, three attributes, two groups and their two texts.
    // That is 400,000 for the whole roster, below the default of 450,000, and about 8 million
    // bytes, below the 10 MiB.
    for (int i = 0; i < 50000; ++i) {
        const std::string n = std::to_string(i);
        roster += "<item jid='contact.person" + n + "@conference.example.org' name='Contact Person " + n +
                  "' subscription='both'><group>Friends and family</group><group>Work</group></item>";
    }
    roster += "</query></iq>";
    std::string photo;
    while (photo.size() < 2 * 1024 * 1024 * 4 / 3) photo += std::string(76, 'Q') + "\n";  // 2 MiB as base64
    const std::string vCard =
        "<iq type='result' id='j3'><vCard xmlns='vcard-temp'><FN>Someone</FN><PHOTO>"
        "<TYPE>image/jpeg</TYPE><BINVAL>" +
        photo + "</BINVAL></PHOTO></vCard></iq>";

    int delivered = 0;
    Recorder recorder;
    recorder.onStanza = [&](const Element&) { ++delivered; };
    ElementStream testling(&recorder);
    pushInPieces(testling, header + roster + vCard, 4096);
    EXPECT_EQ(2, delivered);
}

// Bytes held back because they cannot finish the token expat has begun
// must never hold back an event: after every push each event whose last
// byte has been pushed has been delivered. Each unit below ends with the
// last byte of exactly one event.
struct LongTokenCase {
    const char* name;
    std::vector<std::string> units;
};

// The parameter is the number of bytes in each push.
class ElementStreamLongTokens : public ::testing::TestWithParam<std::size_t> {};

// Tokens of about 5000 bytes stretch over many small pushes. Several contain characters that look
// like their end, such as > inside a quoted value, a comment or an instruction, so a stream that
// waits for a token's end must not go by the first > it meets.
TEST_P(ElementStreamLongTokens, EveryPushDeliversTheEventsItsBytesFinish) {
    const std::size_t n = 5000;
    const std::string close = "</stream:stream>";
    std::string attributes;
    for (std::size_t i = 0; attributes.size() < n; ++i) attributes += " a" + std::to_string(i) + "='v'";
    const std::vector<LongTokenCase> cases = {
        {"attributeValue", {header, "<a/>", "<m a='" + repeat("x>\"y", n / 4) + "' b=\"'>\"/>", "<b/>", close}},
        {"attributes", {header, "<m" + attributes + "/>", close}},
        {"name", {header, "<m" + std::string(n, 'x') + "></m" + std::string(n, 'x') + ">", close}},
        {"endTag", {header, "<m></m" + std::string(n, ' ') + ">", close}},
        {"comment",
         {header, "<m><!--" + repeat("x-y>", n / 4) + "--></m>", "<!--" + std::string(n, 'x') + "--><b/>", close}},
        {"instruction", {header, "<m><?pi " + repeat("x?y>", n / 4) + "?></m>", close}},
        {"characterReference", {header, "<m>&#" + std::string(n, '0') + "65;</m>", close}},
        {"rootTag", {"<?xml version='1.0'?><stream:stream a='" + std::string(n, 'x') + "'>", "<a/>", close}},
        {"documentType",
         {"<?xml version='1.0'?><!DOCTYPE " + std::string(n, 'd') + " [<!ENTITY e '" + repeat("x>", n / 2) + "'><!-- " +
              std::string(n, 'c') + " -->]><stream>",
          "<a>&e;</a>", "</stream>"}},
    };
    for (const LongTokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string transcript;
        std::vector<std::size_t> ends;
        // The running totals: ends[i] is the count of bytes after which event i is complete.
        for (const std::string& unit : c.units) ends.push_back((transcript += unit).size());

        // Reads everything in one push first. The ASSERT below confirms the table's rule of one
        // event per unit, on which the count in the loop rests.
        Recorder whole;
        ElementStream reference(&whole);
        pushText(reference, transcript);
        ASSERT_EQ(c.units.size(), whole.events.size());

        Recorder recorder;
        ElementStream testling(&recorder);
        for (std::size_t at = 0; at < transcript.size(); at += GetParam()) {
            pushText(testling, transcript.substr(at, GetParam()));
            const std::size_t pushed = std::min(transcript.size(), at + GetParam());
            // The number of units that end at or before the bytes pushed so far. In the first case
            // the header ends at 93 and <a/> at 97, so after 95 bytes exactly one event must have
            // arrived. The comparison catches events that come too early as well as too late.
            const auto finished =
                static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), pushed) - ends.begin());
            ASSERT_EQ(finished, recorder.events.size()) << "after " << pushed << " bytes";
        }
        EXPECT_EQ(whole.events, recorder.events);
    }
}

INSTANTIATE_TEST_SUITE_P(Pieces, ElementStreamLongTokens, ::testing::Values(1, 2, 7, 1000), test::PieceSizeName());

// Pushes from inside listener calls.
TEST(ElementStreamReentrance, BytesPushedByAListenerFollowTheBytesPushedBeforeThem) {
    const std::vector<std::pair<std::size_t, std::vector<std::string>>> orders = {
        {0, {"<a/>", "<b/>", "<c/>"}},  // <b/> came with the push that completed <a/>
        {1, {"<a/>", "<c/>", "<b/>"}},  // <b/> was not pushed yet
    };
    for (const auto& [chunk, stanzas] : orders) {
        SCOPED_TRACE(chunk);
        Recorder recorder;
        ElementStream testling(&recorder);
        std::vector<std::string> seenWhenTheInnerPushReturned;
        recorder.onStanza = [&](const Element& e) {
            // Only <a/> pushes, otherwise <c/> would cause another push of itself without end.
            if (e.getName() != "a") return;
            pushText(testling, "<c/>");
            seenWhenTheInnerPushReturned = recorder.withoutText();
        };
        pushInPieces(testling, header + "<a/><b/>", chunk);
        std::vector<std::string> expected = {expectedEvents[0]};
        expected.insert(expected.end(), stanzas.begin(), stanzas.end());
        EXPECT_EQ(expected, recorder.withoutText());
        EXPECT_EQ((std::vector<std::string>{expectedEvents[0], "<a/>"}), seenWhenTheInnerPushReturned);
    }
}

// When the root's start is reported the root already counts as open, so bytes pushed from there
// are read as its stanzas and come before those of the next outer push.
TEST(ElementStreamReentrance, APushFromTheRootsStartReadsStanzasInsideTheRoot) {
    Recorder recorder;
    ElementStream testling(&recorder);
    recorder.onRoot = [&](const Element&) { pushText(testling, "<x/><y>1</y>"); };
    pushText(testling, header);
    pushText(testling, "<z/></stream:stream>");
    EXPECT_EQ((std::vector<std::string>{expectedEvents[0], "<x/>", "<y>1</y>", "<z/>", "end"}), recorder.events);
}

// Each stanza carries its own number, so one that is lost, doubled or out of place shows in the
// comparison. <last/> precedes them all because it came in the same push as <first/>, whose hook
// adds the flood.
TEST(ElementStreamReentrance, AMebibytePushedFromAListenerIsReadOnceInOrder) {
    std::string flood;
    std::vector<std::string> expected = {expectedEvents[0], "<first/>", "<last/>"};
    for (int i = 0; flood.size() < 1024 * 1024; ++i) {
        expected.push_back("<m>" + std::to_string(i) + "</m>");
        flood += expected.back();
    }
    Recorder recorder;
    ElementStream testling(&recorder);
    recorder.onStanza = [&](const Element& e) {
        if (e.getName() == "first") pushText(testling, flood);
    };
    pushText(testling, header + "<first/><last/>");
    EXPECT_EQ(expected, recorder.events);
}

// The order of the two calls matters: bytes pushed after reset() belong to the new document and
// survive, while the rest of the outer push, <dropped/> and <partial>, goes with the old one.
TEST(ElementStreamReentrance, AResetFromAListenerStartsTheDocumentItPushesNext) {
    Recorder recorder;
    ElementStream testling(&recorder);
    recorder.onStanza = [&](const Element& e) {
        if (e.getName() != "restart") return;
        testling.reset();
        pushText(testling, "<new><x/></new>");
    };
    pushText(testling, header + "<a/><restart/><dropped/><partial>");
    EXPECT_EQ((std::vector<std::string>{expectedEvents[0], "<a/>", "<restart/>", "start:<new>", "<x/>", "end"}),
              recorder.events);
}

// After the hook has deleted the stream, the running push must return without touching it and
// without a further event. Each of the three places is reached once, so the stream is deleted
// exactly once in each case.
TEST(ElementStreamReentrance, AListenerMayDestroyTheStream) {
    const std::vector<std::pair<const char*, std::vector<std::string>>> points = {
        {"root", {expectedEvents[0]}},
        {"stanza", {expectedEvents[0], "<a/>"}},
        {"end", {expectedEvents[0], "<a/>", "<b/>", "end"}},
    };
    for (const auto& [point, events] : points) {
        SCOPED_TRACE(point);
        Recorder recorder;
        auto* testling = new ElementStream(&recorder);
        // A std::string, so that the comparisons in the hooks compare text and not pointers.
        const std::string at = point;
        recorder.onRoot = [&](const Element&) {
            if (at == "root") delete testling;
        };
        recorder.onStanza = [&](const Element&) {
            if (at == "stanza") delete testling;
        };
        recorder.onEnd = [&] {
            if (at == "end") delete testling;
        };
        pushText(*testling, header + "<a/><b/></stream:stream>");
        EXPECT_EQ(events, recorder.events);
    }
}

// The first empty push delivers the <b/> that was waiting, and the second shows that resuming
// again repeats nothing.
TEST(ElementStreamResume, APushOfNoBytesResumesAfterAListenerThrew) {
    Recorder recorder;
    throwOnStanzasNamed(recorder, "bad");
    ElementStream testling(&recorder);
    EXPECT_THROW(pushText(testling, header + "<a/><bad/><b/>"), std::runtime_error);
    testling.push(nullptr, 0);
    testling.push(nullptr, 0);
    EXPECT_EQ((std::vector<std::string>{expectedEvents[0], "<a/>", "<bad/>", "<b/>"}), recorder.events);
}

struct EncodedText {
    const char* name;
    std::string (*encode)(const std::string& latin1);  // a document written in Latin-1 letters
};

// The bytes stay as they are; without the declaration the parser would take them for UTF-8.
std::string asLatin1(const std::string& text) { return "<?xml version='1.0' encoding='ISO-8859-1'?>" + text; }
// Latin-1 codes equal the Unicode code points, so two bytes are enough for the upper half: 0xE9
// becomes 0xC3 0xA9.
std::string asUtf8(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
// Each letter becomes two bytes, one of them zero: 'a' is 00 61 in big-endian order and 61 00 in
// little-endian. The parser learns the order from the mark in front.
std::string asUtf16(const std::string& text, bool bigEndian) {  // with a byte order mark
    std::string out = bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (unsigned char c : text) {
        out += bigEndian ? '\0' : static_cast<char>(c);
        out += bigEndian ? static_cast<char>(c) : '\0';
    }
    return out;
}

// Fixes the byte order, so that the function has the signature EncodedText::encode asks for.
std::string asUtf16LittleEndian(const std::string& text) { return asUtf16(text, false); }
std::string asUtf16BigEndian(const std::string& text) { return asUtf16(text, true); }

class ElementStreamThrowingText : public ::testing::TestWithParam<EncodedText> {};

// expat hands the text of other encodings over in pieces of about a
// kilobyte; a listener that throws on some of them is still given the rest,
// on the next push, each byte once and in order.
TEST_P(ElementStreamThrowingText, EveryByteOfATextReachesTheListenerOnceInOrder) {
    std::string text;
    // Every seventh letter is outside ASCII and so takes two bytes in UTF-8; the others run
    // through the alphabet, which makes a lost or repeated piece visible.
    for (int i = 0; i < 5000; ++i) text += static_cast<char>(i % 7 == 0 ? '\xe9' : 'a' + i % 26);
    const std::string document = GetParam().encode("<r>" + text + "<x/>" + text + "</r>");
    for (int throwEvery : {1, 2, 3}) {
        SCOPED_TRACE(throwEvery);
        std::string received;
        int calls = 0;
        // Keeps text out of events, which then holds just the start, <x/> and the end, while the
        // text is gathered in received.
        class Listener : public Recorder {
        public:
            std::function<void(const std::string&)> onText;
            void onCDATA(CDATA* piece) override {
                std::unique_ptr<CDATA> owned(piece);
                onText(piece->getText());
            }
        } listener;
        listener.onText = [&](const std::string& piece) {
            // Added before the throw: a piece handed over a second time after an exception would
            // therefore appear twice.
            received += piece;
            if (++calls % throwEvery == 0) throw std::runtime_error("slot failed");
        };
        ElementStream testling(&listener);
        bool done = false;
        // The bound keeps a stream that never finishes from hanging the test. Only a push that
        // returns without an exception sets done.
        for (int push = 0; push < 100 && !done; ++push) {
            try {
                if (push == 0)
                    pushText(testling, document);
                else
                    testling.push(nullptr, 0);  // resumes
                done = true;
            } catch (const std::runtime_error&) {}
        }
        EXPECT_TRUE(done);
        // Text reaches the listener as UTF-8 whatever the document's encoding.
        EXPECT_EQ(asUtf8(text + text), received);
        EXPECT_EQ((std::vector<std::string>{"start:<r>", "<x/>", "end"}), listener.events);
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, ElementStreamThrowingText,
                         ::testing::Values(EncodedText{"Utf8", asUtf8}, EncodedText{"Latin1", asLatin1},
                                           EncodedText{"Utf16LittleEndian", asUtf16LittleEndian},
                                           EncodedText{"Utf16BigEndian", asUtf16BigEndian}),
                         [](const ::testing::TestParamInfo<EncodedText>& test) {
                             return std::string(test.param.name);
                         });

// The single tag <m/> stands for both the start and the end of the root. When the start's hook
// throws, the end is still owed, and a push of no bytes is enough to deliver it.
TEST(ElementStreamResume, AnEmptyRootWhoseStartThrewEndsOnTheResume) {
    Recorder recorder;
    recorder.onRoot = [](const Element&) { throw std::runtime_error("slot failed"); };
    ElementStream testling(&recorder);
    EXPECT_THROW(pushText(testling, "<m/>"), std::runtime_error);
    EXPECT_EQ((std::vector<std::string>{"start:<m>"}), recorder.events);
    testling.push(nullptr, 0);
    EXPECT_EQ((std::vector<std::string>{"start:<m>", "end"}), recorder.events);
}

// empty() speaks of children only: the first element has an attribute and is still empty.
TEST(ParseAtOnce, ReturnsTheRootWithItsChildrenAndText) {
    std::unique_ptr<Element> one(ElementStream::parseAtOnce("<a x='1'/>"));
    EXPECT_EQ("<a x='1'/>", one->toString());
    EXPECT_TRUE(one->empty());

    std::unique_ptr<Element> mixed(ElementStream::parseAtOnce("<a>t<b/>u</a>"));
    EXPECT_EQ("<a>t<b/>u</a>", mixed->toString());
}

// Input that merely stops too soon, with no root at all or with an open one, is told apart from
// input that no further bytes could repair, such as a wrong end tag or a second root.
TEST(ParseAtOnce, IncompleteOrMalformedDocuments) {
    for (const char* text : {"", "   ", "<a>", "<a><b/>"})
        EXPECT_THROW(ElementStream::parseAtOnce(text), IncompleteParse) << text;
    EXPECT_THROW(ElementStream::parseAtOnce("<a><b></a>"), ParserError);
    EXPECT_THROW(ElementStream::parseAtOnce("<a/><b/>"), ParserError);
}
