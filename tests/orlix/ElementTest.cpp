/*
 * Exercises an element tree by itself: attributes, joining and unescaping of text, child lookups,
 * and copying, assigning and moving whole trees. Trees are parsed from a literal or built with
 * addElement and addCDATA, then changed and compared through toString(), so most expectations also
 * rest on how the serialiser quotes values and orders attributes. Literals that are compared after
 * a round trip must therefore be written in the serialiser's own form.
 */
#include <orlix/Element.h>
#include <orlix/ElementStream.h>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <utility>

using orlix::CDATA;
using orlix::Element;
using orlix::Node;

namespace {

// parseAtOnce hands back a raw pointer that the caller has to delete.
std::unique_ptr<Element> parse(const char* xml) {
    return std::unique_ptr<Element>(orlix::ElementStream::parseAtOnce(xml));
}

}  // namespace

TEST(Element, AttributesKeepFirstOfRepeatedNameAndAnswerAbsentOnes) {
    // Names and values alternate and a null pointer ends the list. The second "type" is dropped
    // here, while putAttrib below overwrites.
    const char* attribs[] = {"type", "get", "id", "1", "type", "set", nullptr};
    Element testling("iq", attribs);
    EXPECT_EQ("get", testling.getAttrib("type"));
    EXPECT_EQ("", testling.getAttrib("to"));
    // getAttrib reads an absent attribute as "", but cmpAttrib still tells it from an empty one.
    EXPECT_FALSE(testling.cmpAttrib("to", ""));
    EXPECT_TRUE(testling.cmpAttrib("id", "1"));
    EXPECT_FALSE(testling.cmpAttrib("id", "2"));

    testling.putAttrib("type", "result");
    testling.putAttrib("to", "");
    testling.delAttrib("id");
    // "to" was put after "type" and is written before it, so the order is not that of insertion.
    EXPECT_EQ("<iq to='' type='result'/>", testling.toString());
}

// Small attribute maps are walked and large ones searched; both must find
// exactly the name asked for, not one sharing its length or a prefix.
TEST(Element, FindAttribFindsExactNamesInSmallAndLargeMaps) {
    for (int extra : {0, 20}) {
        SCOPED_TRACE(extra);
        Element testling("message", nullptr);
        for (const char* name : {"id", "to", "type", "from", "xml:lang"})
            testling.putAttrib(name, name + std::string("!"));
        for (int i = 0; i < extra; ++i) testling.putAttrib("x" + std::to_string(i), "");
        for (const char* name : {"id", "to", "type", "from", "xml:lang"}) {
            const std::string* value = testling.findAttrib(name);
            ASSERT_NE(nullptr, value) << name;
            EXPECT_EQ(name + std::string("!"), *value);
        }
        // Near misses: "i" is a prefix of "id", "ids" extends it, "tp" is as long as "to", "Type"
        // differs in case and "fron" in its last letter.
        for (const char* name : {"", "i", "ids", "tp", "Type", "xml", "fron"})
            EXPECT_EQ(nullptr, testling.findAttrib(name)) << name;
        if (extra) {
            ASSERT_NE(nullptr, testling.findAttrib("x7"));
            EXPECT_EQ("", *testling.findAttrib("x7"));
        }
    }
}

TEST(Element, ConsecutiveTextJoinsOneNode) {
    Element testling("a", nullptr);
    testling.addCDATA("a", 1, false);
    CDATA* text = testling.addCDATA("b", 1, false);
    EXPECT_EQ(1, testling.size());
    EXPECT_EQ("ab", text->getText());

    testling.addElement("b", nullptr);
    // The element in between ends the run of text, so "c" starts a third child, and getCDATA gives
    // the first text node only.
    testling.addCDATA("c", 1, false);
    EXPECT_EQ(3, testling.size());
    EXPECT_EQ("ab", testling.getCDATA());
}

TEST(Element, EscapedTextIsUnescapedOnTheWayIn) {
    Element testling("a", nullptr);
    // The length counts the escaped bytes, five in each call. Each piece is unescaped before it
    // joins the node, and toString() escapes the result again.
    testling.addCDATA("&lt;x", 5, true);
    CDATA* text = testling.addCDATA("&amp;", 5, true);
    EXPECT_EQ("<x&", text->getText());
    EXPECT_EQ("<a>&lt;x&amp;</a>", testling.toString());
}

TEST(Element, AddElementWithEmptyTextHoldsOneTextNode) {
    Element testling("a", nullptr);
    // Even empty text makes a node, which is why the child is written as a pair of tags and not as
    // <b/>.
    Element* child = testling.addElement("b", "", false);
    EXPECT_EQ(1, child->size());
    EXPECT_EQ("<a><b></b></a>", testling.toString());
}

// Leading blanks and a sign are accepted and reading stops at the first other character, so
// "42abc" gives 42. Without digits, or without the child, the default 7 comes back; numbers out of
// range stop at INT_MAX or INT_MIN.
TEST(Element, ChildCDataAsInt) {
    struct Case {
        const char* xml;
        int expected;
    } cases[] = {
        {"<a><n>42abc</n></a>", 42},
        {"<a><n>-3</n></a>", -3},
        {"<a><n> +5</n></a>", 5},
        {"<a><n>abc</n></a>", 7},
        {"<a><n></n></a>", 7},
        {"<a><n/></a>", 7},
        {"<a><m>1</m></a>", 7},
        {"<a><n>99999999999999999999</n></a>", INT_MAX},
        {"<a><n>-99999999999</n></a>", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(c.expected, parse(c.xml)->getChildCDataAsInt("n", 7));
    }
}

TEST(Element, LookupsTouchOnlyTheFirstDirectChild) {
    auto testling = parse("<a><x><b>deep</b></x><b>one</b><b>two</b>tail</a>");
    ASSERT_NE(nullptr, testling->findElement("b"));
    EXPECT_EQ("one", testling->getChildCData("b"));
    EXPECT_EQ(nullptr, testling->findElement("tail"));
    EXPECT_EQ("", testling->getChildCData("none"));
    // The name exists, but on elements and not on a text node, so the type filter leaves nothing.
    EXPECT_EQ(testling->end(), testling->find("b", Node::ntCDATA));

    testling->eraseElement("b");
    EXPECT_EQ("two", testling->getChildCData("b"));
    // Erasing at end() must change nothing.
    testling->erase(testling->end());
    EXPECT_EQ("<a><x><b>deep</b></x><b>two</b>tail</a>", testling->toString());
}

TEST(Element, CopiesAreDeepAndIndependent) {
    auto original = parse("<a k='v'><b>t</b>u</a>");
    Element copy(*original);
    copy.findElement("b")->putAttrib("new", "1");
    copy.putAttrib("k", "w");
    EXPECT_EQ("<a k='v'><b>t</b>u</a>", original->toString());
    EXPECT_EQ("<a k='w'><b new='1'>t</b>u</a>", copy.toString());
}

TEST(Element, CopyOfAWideAndDeepTreeKeepsEveryNodeInOrder) {
    std::string xml = "<r>";
    for (int i = 0; i < 20; ++i) {
        xml += "<c n='" + std::to_string(i) + "'>";
        // Twelve nested elements go down, and every closing tag is followed by an <e/>, so a copy
        // has siblings to pick up at each level on the way back.
        for (int depth = 0; depth < 12; ++depth) xml += "<d>" + std::to_string(depth);
        for (int depth = 0; depth < 12; ++depth) xml += "</d><e/>";
        xml += "t</c>";
    }
    xml += "</r>";
    auto original = parse(xml.c_str());
    Element copy(*original);
    EXPECT_EQ(xml, copy.toString());
}

// With a descendant as the source, the assigned content lives inside the tree being replaced, so
// it must be secured before the old children are destroyed.
TEST(Element, AssignmentReplacesEverythingAndHandlesSelfAndDescendants) {
    auto testling = parse("<a k='v'><b x='1'><c/></b>t</a>");
    *testling = *testling;
    EXPECT_EQ("<a k='v'><b x='1'><c/></b>t</a>", testling->toString());

    *testling = *testling->findElement("b");
    EXPECT_EQ("<b x='1'><c/></b>", testling->toString());

    auto other = parse("<z><y/></z>");
    *testling = *other;
    EXPECT_EQ("<z><y/></z>", testling->toString());
    EXPECT_EQ("z", testling->getName());
}

TEST(Element, MovesTakeTheTreeOverAndLeaveTheSourceEmpty) {
    auto source = parse("<a k='v'><b/>t</a>");
    const Node* b = *source->begin();
    Element testling(std::move(*source));
    EXPECT_EQ("<a k='v'><b/>t</a>", testling.toString());
    // The same address as before the move shows that the nodes were handed over, not copied.
    EXPECT_EQ(b, *testling.begin());
    EXPECT_EQ("", source->getName());
    EXPECT_TRUE(source->empty());
    EXPECT_TRUE(source->attributes().empty());

    auto other = parse("<z><y/></z>");
    testling = std::move(*other);
    EXPECT_EQ("<z><y/></z>", testling.toString());
    EXPECT_TRUE(other->empty());
    EXPECT_EQ(Node::ntElement, other->getType());
}

TEST(Element, MoveAssignmentHandlesSelfAndDescendants) {
    auto testling = parse("<a k='v'><b x='1'><c/></b>t</a>");
    Element& self = *testling;
    *testling = std::move(self);
    EXPECT_EQ("<a k='v'><b x='1'><c/></b>t</a>", testling->toString());

    *testling = std::move(*testling->findElement("b"));
    EXPECT_EQ("<b x='1'><c/></b>", testling->toString());
}

// Parsing, copying, assigning, serialising and finally destroying these trees each meet 200000
// levels, where one stack frame per level could exhaust the call stack.
TEST(Element, WalksOfAVeryDeepTreeDoNotRecurse) {
    const int depth = 200000;
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<d>";
    xml += "x";
    for (int i = 0; i < depth; ++i) xml += "</d>";

    auto root = parse(("<r>" + xml + "</r>").c_str());
    Element copy(*root);
    Element assigned("q", nullptr);
    assigned = copy;
    EXPECT_EQ("<r>" + xml + "</r>", assigned.toString());
}
