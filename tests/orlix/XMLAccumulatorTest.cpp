#include <orlix/Element.h>
#include <orlix/ElementStream.h>
#include <orlix/XMLAccumulator.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using orlix::Element;

TEST(Escape, WritesTheFiveMarkupBytesAsReferences) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"plain \xc3\xa9t\xc3\xa9", "plain \xc3\xa9t\xc3\xa9"},
        {"a<b&c", "a&lt;b&amp;c"},
        {"\"'<>&", "&quot;&apos;&lt;&gt;&amp;"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, orlix::escape(c.in)) << c.in;
}

// Every markup byte, and bytes next to them in value, at every position of
// texts long enough to be scanned in several words; a text node written by
// the serialiser must read the same.
TEST(Escape, FindsMarkupAtEveryPositionOfALongText) {
    struct Byte {
        char in;
        const char* out;
    } bytes[] = {
        {'"', "&quot;"}, {'&', "&amp;"}, {'\'', "&apos;"}, {'<', "&lt;"}, {'>', "&gt;"},
        {'#', "#"}, {'%', "%"}, {'(', "("}, {'=', "="}, {'?', "?"}, {'\xa6', "\xa6"}, {'\xbc', "\xbc"},
    };
    for (std::size_t length = 1; length <= 24; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const Byte& byte : bytes) {
                std::string in(length, 'a');
                in[at] = byte.in;
                std::string out = std::string(at, 'a') + byte.out + std::string(length - at - 1, 'a');
                SCOPED_TRACE(in);
                EXPECT_EQ(out, orlix::escape(in));
                Element element("t", nullptr);
                element.addCDATA(in.data(), static_cast<long>(in.size()), false);
                EXPECT_EQ("<t>" + out + "</t>", element.toString());
            }
        }
    }
}

TEST(Unescape, ReplacesOnlyTheFivePredefinedReferencesInOnePass) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a&amp;b", "a&b"},       {"&amp;lt;", "&lt;"},   {"&foo;", "&foo;"},
        {"&#60;", "&#60;"},       {"&am", "&am"},         {"&quot;&apos;&lt;&gt;", "\"'<>"},
        {"x&", "x&"},             {"&&amp;", "&&"},       {"&AMP;", "&AMP;"},
    };
    for (const Case& c : cases) {
        std::string out = "old";
        orlix::unescape(c.in.data(), c.in.size(), out, false);
        EXPECT_EQ(c.out, out) << c.in;
    }
}

TEST(Unescape, ReferenceMustLieWithinTheGivenLength) {
    const char text[] = "&amp;";
    std::string out;
    orlix::unescape(text, 4, out, false);
    EXPECT_EQ("&amp", out);
}

TEST(Unescape, AppendsInAppendMode) {
    std::string out = "x";
    orlix::unescape("&gt;", 4, out, true);
    EXPECT_EQ("x>", out);
}

TEST(Serialise, AttributeOperatorEscapesTheValue) {
    std::string out;
    orlix::XMLAccumulator acc(out);
    acc(std::make_pair(std::string("type"), std::string("a'b\"c")));
    EXPECT_EQ(" type='a&apos;b&quot;c'", out);
}

TEST(Serialise, EmptyElementsCloseThemselvesAndTextIsEscaped) {
    std::unique_ptr<Element> tree(orlix::ElementStream::parseAtOnce(
        "<m to='x'><a/><b></b><c>a&lt;b&amp;c</c></m>"));
    EXPECT_EQ("<m to='x'><a/><b/><c>a&lt;b&amp;c</c></m>", tree->toString());

    Element withEmptyText("a", nullptr);
    withEmptyText.addCDATA("", 0, false);
    EXPECT_EQ("<a></a>", withEmptyText.toString());
}

TEST(Serialise, ToStringExVariants) {
    std::unique_ptr<Element> iq(orlix::ElementStream::parseAtOnce("<iq type='get'><query/></iq>"));
    EXPECT_EQ("<iq type='get'>", iq->toStringEx(false, false));
    EXPECT_EQ("<iq type='get'/>", iq->toStringEx(false, true));
    EXPECT_EQ("<iq type='get'><query/>", iq->toStringEx(true, false));
    EXPECT_EQ(iq->toString(), iq->toStringEx(true, true));

    Element empty("e", nullptr);
    EXPECT_EQ("<e>", empty.toStringEx(true, false));
    EXPECT_EQ("<e/>", empty.toStringEx(true, true));
}

// Siblings before and after every level, at depths on both sides of where the
// serialiser's stack stops living in place.
TEST(Serialise, WritesNestedSiblingsAtEveryDepth) {
    for (int depth = 1; depth <= 20; ++depth) {
        SCOPED_TRACE(depth);
        std::string xml = "<r>";
        for (int i = 0; i < depth; ++i) xml += "<e n='" + std::to_string(i) + "'>a&lt;&quot;<s/>";
        for (int i = 0; i < depth; ++i) xml += "</e><f x='&apos;'/>";
        xml += "</r>";
        std::unique_ptr<Element> tree(orlix::ElementStream::parseAtOnce(xml.c_str()));
        EXPECT_EQ(xml, tree->toString());
    }
}
