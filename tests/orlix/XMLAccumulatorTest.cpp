/*
 * Checks the way of text into XML and back: escape() and unescape() alone, then the serialiser
 * behind toString(), toStringEx() and XMLAccumulator. Bytes that XML forbids or that are no UTF-8
 * must come out as U+FFFD, in texts, attribute values and names alike. One table of character
 * cases feeds both the direct test of escape() and a round trip in which the parser judges whether
 * the output is well formed. Random bytes then go through the same trip.
 */
#include <orlix/Element.h>
#include <orlix/ElementStream.h>
#include <orlix/XMLAccumulator.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// Every markup byte, bytes next to them in value, and characters that are
// kept or replaced, at every position of texts long enough to be scanned in
// several words; a text node written by the serialiser must read the same.
TEST(Escape, FindsEveryByteToWriteAtEveryPositionOfALongText) {
    // U+FFFD in UTF-8. The last two pieces below differ in how often it appears: a sequence that
    // is merely cut short gives one, while an encoded surrogate gives one for each of its three
    // bytes.
    const std::string replaced = "\xef\xbf\xbd";
    struct Piece {
        std::string in, out;
    } pieces[] = {
        {"\"", "&quot;"},
        {"&", "&amp;"},
        {"'", "&apos;"},
        {"<", "&lt;"},
        {">", "&gt;"},
        {"#", "#"},
        {"%", "%"},
        {"(", "("},
        {"=", "="},
        {"?", "?"},
        {"\x7f", "\x7f"},
        {"\xc2\xa6", "\xc2\xa6"},
        {"\xc2\xbc", "\xc2\xbc"},
        {"\xe6\x97\xa5", "\xe6\x97\xa5"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"\t", "\t"},
        {"\n", "\n"},
        {std::string(1, '\0'), replaced},
        {"\x1f", replaced},
        {"\xef\xbf\xbf", replaced},
        {"\xe6\x97", replaced},
        {"\xed\xa0\x80", replaced + replaced + replaced},
    };
    // The piece counts as one place, whatever its size in bytes. With length 5 and at 2, "&" gives
    // "aa&aa" and must become "aa&amp;aa".
    for (std::size_t length = 1; length <= 24; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const Piece& piece : pieces) {
                std::string in = std::string(at, 'a') + piece.in + std::string(length - at - 1, 'a');
                std::string out = std::string(at, 'a') + piece.out + std::string(length - at - 1, 'a');
                SCOPED_TRACE(in);
                EXPECT_EQ(out, orlix::escape(in));
                Element element("t", nullptr);
                // The size is passed on its own because the piece may be a NUL, and false says
                // that the text is not escaped yet.
                element.addCDATA(in.data(), static_cast<long>(in.size()), false);
                EXPECT_EQ("<t>" + out + "</t>", element.toString());
            }
        }
    }
}

namespace {

// U+FFFD in UTF-8, three bytes long.
const std::string fffd = "\xef\xbf\xbd";

// The number of replacements is part of what is tested, so the expected texts spell it out:
// times(3, fffd) is nine bytes.
std::string times(int n, const std::string& text) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

// Both texts are std::string, and rows with a NUL give its length explicitly, since a plain
// literal would end there.
struct CharacterCase {
    const char* what;
    std::string in, out;
};

// What XML 1.0 allows (kept) and what it does not or what is no UTF-8
// (replaced, one U+FFFD per maximal ill-formed subsequence), one row per
// class of bytes.
std::vector<CharacterCase> characterCases() {
    // How the replacements are counted: in ED A0 80 the second byte may not follow ED, so each
    // byte is ill-formed alone and three replacements result. E6 97 is a valid beginning, so when
    // "z" cuts it short the two bytes give one replacement and "z" is kept.
    std::vector<CharacterCase> cases = {
        {"NUL inside", std::string("a\0b", 3), "a" + fffd + "b"},
        {"NUL alone", std::string(1, '\0'), fffd},
        {"tab, line feed and carriage return stay", "a\tb\nc\rd", "a\tb\nc\rd"},
        {"DEL stays", "\x7f", "\x7f"},
        {"C1 control stays (U+0085)", "\xc2\x85", "\xc2\x85"},
        {"two-byte (U+00E9, U+0080, U+07FF)", "\xc3\xa9\xc2\x80\xdf\xbf", "\xc3\xa9\xc2\x80\xdf\xbf"},
        {"three-byte (U+65E5, U+0800, U+D7FF, U+E000, U+FFFD)",
         "\xe6\x97\xa5\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80" + fffd,
         "\xe6\x97\xa5\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80" + fffd},
        {"four-byte (U+1F600, U+10000, U+10FFFF)", "\xf0\x9f\x98\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         "\xf0\x9f\x98\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        {"U+FFFC, next to the non-characters, stays", "\xef\xbf\xbc", "\xef\xbf\xbc"},
        {"U+FFFE", "a\xef\xbf\xbe", "a" + fffd},
        {"U+FFFF", "\xef\xbf\xbfz", fffd + "z"},
        {"lone high surrogate U+D800", "\xed\xa0\x80", times(3, fffd)},
        {"lone low surrogate U+DFFF", "x\xed\xbf\xbfy", "x" + times(3, fffd) + "y"},
        {"surrogate pair encoded as two sequences", "\xed\xa0\xbd\xed\xb8\x80", times(6, fffd)},
        {"overlong NUL", "\xc0\x80", times(2, fffd)},
        {"overlong two-byte", "\xc1\xbf", times(2, fffd)},
        {"overlong three-byte", "\xe0\x80\xaf", times(3, fffd)},
        {"overlong four-byte", "\xf0\x80\x80\xaf", times(4, fffd)},
        {"above U+10FFFF", "\xf4\x90\x80\x80", times(4, fffd)},
        {"lead byte F5", "\xf5\x80\x80\x80", times(4, fffd)},
        {"byte FF", "a\xff", "a" + fffd},
        {"stray continuation byte",
         "a\x80"
         "b",
         "a" + fffd + "b"},
        {"two-byte sequence cut at the end", "a\xc3", "a" + fffd},
        {"three-byte sequence cut before a letter", "\xe6\x97z", fffd + "z"},
        {"four-byte sequence cut before markup", "\xf0\x9f\x98<", fffd + "&lt;"},
        {"sequence cut by the lead byte of the next", "\xe6\xc3\xa9", fffd + "\xc3\xa9"},
        {"markup and replacements together", "<\x01&\xfe'", "&lt;" + fffd + "&amp;" + fffd + "&apos;"},
    };
    // Adds the control characters from 1 to 0x1F without the three that XML allows, which makes 28
    // rows. NUL has its own rows above.
    for (char c = 1; c < 0x20; ++c) {
        if (c == '\t' || c == '\n' || c == '\r') continue;
        cases.push_back({"C0 control", std::string("x") + c, "x" + fffd});
    }
    return cases;
}

}  // namespace

TEST(Escape, WritesWhatXMLDoesNotAllowAsTheReplacementCharacter) {
    for (const CharacterCase& c : characterCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.out, orlix::escape(c.in));
    }
}

// What the serialiser writes from any text must be read back by an XML
// parser, which rejects every forbidden character and every byte that is not
// UTF-8, and must hold the text with the replacements.
TEST(Serialise, TextsAndAttributeValuesOfAnyBytesAreWellFormed) {
    for (const CharacterCase& c : characterCases()) {
        SCOPED_TRACE(c.what);
        Element element("t", nullptr);
        element.putAttrib("a", c.in);
        element.addCDATA(c.in.data(), static_cast<long>(c.in.size()), false);
        std::string xml = element.toString();
        // c_str() below would end the document at a NUL, so the parser could not report one; it
        // has to be looked for first.
        EXPECT_EQ(std::string::npos, xml.find('\0'));
        std::unique_ptr<Element> parsed;
        // The extra root makes "t" a child, so that findElement can reach it.
        ASSERT_NO_THROW(parsed.reset(orlix::ElementStream::parseAtOnce(("<r>" + xml + "</r>").c_str()))) << xml;
        const Element* read = parsed->findElement("t");
        ASSERT_NE(nullptr, read);
        // The parser reads a lone carriage return as a line feed and, in an
        // attribute value, tab, line feed and carriage return as spaces.
        std::string text, value;
        // The table holds the escaped form, but a parser returns the plain text, so the references
        // are resolved first: "&lt;" is expected to be read as "<".
        orlix::unescape(c.out.data(), c.out.size(), text, false);
        value = text;
        // For the row "a\tb\nc\rd" the text must be read as "a\tb\nc\nd" and the attribute value
        // as "a b c d".
        for (char& ch : text)
            if (ch == '\r') ch = '\n';
        for (char& ch : value)
            if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
        EXPECT_EQ(text, read->getCDATA());
        EXPECT_EQ(value, read->getAttrib("a"));
    }
}

// The result is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<". Numeric references,
// unknown names, names in capitals and unfinished references stay as they are, and a lone "&" does
// not hide a reference right after it.
TEST(Unescape, ReplacesOnlyTheFivePredefinedReferencesInOnePass) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a&amp;b", "a&b"}, {"&amp;lt;", "&lt;"}, {"&foo;", "&foo;"},
        {"&#60;", "&#60;"}, {"&am", "&am"},       {"&quot;&apos;&lt;&gt;", "\"'<>"},
        {"x&", "x&"},       {"&&amp;", "&&"},     {"&AMP;", "&AMP;"},
    };
    for (const Case& c : cases) {
        // Without append mode the old content must be gone.
        std::string out = "old";
        orlix::unescape(c.in.data(), c.in.size(), out, false);
        EXPECT_EQ(c.out, out) << c.in;
    }
}

TEST(Unescape, ReferenceMustLieWithinTheGivenLength) {
    const char text[] = "&amp;";
    std::string out;
    // Four bytes end just before the semicolon. It is there in memory, but must not be used to
    // complete the reference.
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
    // The blank before the name belongs to what the operator writes, so attributes can follow a
    // tag name directly.
    EXPECT_EQ(" type='a&apos;b&quot;c'", out);
}

TEST(Serialise, EmptyElementsCloseThemselvesAndTextIsEscaped) {
    std::unique_ptr<Element> tree(orlix::ElementStream::parseAtOnce("<m to='x'><a/><b></b><c>a&lt;b&amp;c</c></m>"));
    // Parsing <b></b> leaves no text node behind, so it is written like <a/>.
    EXPECT_EQ("<m to='x'><a/><b/><c>a&lt;b&amp;c</c></m>", tree->toString());

    // An explicit empty text node makes the difference: the element has a child and keeps both
    // tags.
    Element withEmptyText("a", nullptr);
    withEmptyText.addCDATA("", 0, false);
    EXPECT_EQ("<a></a>", withEmptyText.toString());
}

// The first flag asks for the children, the second for the element's own end. With children but no
// end, the child is still closed while the outer tag stays open; with an end but no children, the
// tag closes itself although the element has content.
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
        // The input is already in the form the serialiser writes, with single quotes, all markup
        // bytes as references and empty elements closed in place, because it is compared
        // unchanged. Depth 2 gives e0 with e1 inside, each with text and an <s/> before and an
        // <f/> after.
        for (int i = 0; i < depth; ++i) xml += "<e n='" + std::to_string(i) + "'>a&lt;&quot;<s/>";
        for (int i = 0; i < depth; ++i) xml += "</e><f x='&apos;'/>";
        xml += "</r>";
        std::unique_ptr<Element> tree(orlix::ElementStream::parseAtOnce(xml.c_str()));
        EXPECT_EQ(xml, tree->toString());
    }
}

// Any bytes at all, in texts of every length around the word size, come out
// as a document the parser accepts.
TEST(Serialise, RandomBytesAreWrittenWellFormed) {
    // Half of the bytes are drawn from this list, so that sequences which nearly form a character
    // turn up far more often than among evenly drawn bytes.
    const unsigned char interesting[] = {0x00, 0x09, 0x1f, 0x20, '&',  '<',  '\'', 'a',  0x7f, 0x80, 0xbf,
                                         0xc0, 0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xbe, 0xf0, 0xf4, 0xf5, 0xff};
    std::uint64_t state = 7;
    // A linear congruential generator with a fixed start, so every run tests the same texts. It
    // uses the high bits because the low bits of such a generator repeat quickly. The bound must
    // not be zero.
    auto below = [&state](std::size_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>((state >> 33) % bound);
    };
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 39, so empty texts occur too.
        std::string text(below(40), '\0');
        for (char& c : text) c = static_cast<char>(below(2) ? interesting[below(sizeof interesting)] : below(256));
        Element element("t", nullptr);
        element.putAttrib("a", text);
        element.addCDATA(text.data(), static_cast<long>(text.size()), false);
        std::string xml = element.toString();
        ASSERT_NO_THROW(std::unique_ptr<Element>(orlix::ElementStream::parseAtOnce(xml.c_str()))) << xml;
        ASSERT_EQ(std::string::npos, xml.find('\0'));
    }
}

// Names are not escaped, but what XML allows nowhere is replaced in them
// too, wherever a name is written: the opening tag, attribute names and the
// closing tag, also when toStringEx leaves the closing tag off.
TEST(Serialise, NamesKeepMarkupButNoByteXMLDoesNotAllow) {
    const std::string fffd = "\xef\xbf\xbd";
    Element element(std::string("a\0b", 3), nullptr);
    element.putAttrib(std::string("x\x01", 2), "1");
    // "y<" is written as it stands, which makes the output no XML at all, so this test compares
    // strings and does not parse.
    element.putAttrib("y<", "2");
    element.addElement(std::string("c\xff", 2), nullptr);
    const std::string opening = "<a" + fffd + "b x" + fffd + "='1' y<='2'>";
    const std::string child = "<c" + fffd + "/>";
    EXPECT_EQ(opening + child + "</a" + fffd + "b>", element.toString());
    EXPECT_EQ(opening + child, element.toStringEx(true, false));
    EXPECT_EQ(opening, element.toStringEx(false, false));

    std::string out;
    orlix::XMLAccumulator acc(out);
    // A NUL in the name and one in the value must both be replaced when the operator is used
    // directly.
    acc(std::make_pair(std::string("n\0", 2), std::string("v\0", 2)));
    EXPECT_EQ(" n" + fffd + "='v" + fffd + "'", out);
}
