/*
 * Checks the parts of a stanza that Packet handles for any root name: the address and id
 * attributes, the error child, and extension children looked up by namespace. Stanzas are mostly
 * parsed from text, changed through Packet, and compared with the exact XML expected; lookups are
 * compared by node address, so that an equal element elsewhere in the tree does not pass.
 */
#include <corvane/Packet.h>

#include <gtest/gtest.h>

#include "support/CaseName.h"

#include <climits>
#include <iterator>
#include <string>

#include <support/XML.h>

using corvane::Packet;

namespace {

struct AccessorCase {
    const char* xml;
    const char* from;
    const char* to;
    const char* id;
    const char* error;
    int errorCode;
};

class PacketAccessors : public ::testing::TestWithParam<AccessorCase> {};

TEST_P(PacketAccessors, ReadAttributesAndErrorChild) {
    const AccessorCase& c = GetParam();
    Packet testling(*test::parseXML(c.xml));
    EXPECT_EQ(c.from, testling.getFrom());
    EXPECT_EQ(c.to, testling.getTo());
    EXPECT_EQ(c.id, testling.getID());
    EXPECT_EQ(c.error, testling.getError());
    EXPECT_EQ(c.errorCode, testling.getErrorCode());
}

// The error code is read like a number by strtol(): white space and a sign may lead, reading stops
// at the first other character, and no digits give 0. So "12abc" is 12 and "x1" is 0, while values
// beyond int end at INT_MAX or INT_MIN. In the last case neither the code of the root nor an error
// nested in another child counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, PacketAccessors,
    ::testing::Values(AccessorCase{"<iq/>", "", "", "", "", 0},
                      AccessorCase{"<iq from='a@b/c' to='d' id='j1'><error code='404'>Not Found</error></iq>", "a@b/c",
                                   "d", "j1", "Not Found", 404},
                      AccessorCase{"<iq><error>Bad</error></iq>", "", "", "", "Bad", 0},
                      AccessorCase{"<iq><error code='12abc'/></iq>", "", "", "", "", 12},
                      AccessorCase{"<iq><error code=' -7'/></iq>", "", "", "", "", -7},
                      AccessorCase{"<iq><error code='x1'/></iq>", "", "", "", "", 0},
                      AccessorCase{"<iq><error code='99999999999999999999'/></iq>", "", "", "", "", INT_MAX},
                      AccessorCase{"<iq><error code='-99999999999'/></iq>", "", "", "", "", INT_MIN},
                      AccessorCase{"<iq code='5'><x><error code='5'/></x></iq>", "", "", "", "", 0}),
    test::nameBy(&AccessorCase::xml));

TEST(Packet, NamedConstructorGivesBareRoot) {
    Packet testling("presence");
    EXPECT_EQ("<presence/>", testling.toString());
}

TEST(Packet, EmptyValueStillCreatesAttribute) {
    Packet testling(*test::parseXML("<message to='x'/>"));
    EXPECT_EQ("", testling.getFrom());
    // getFrom() gives an empty string for a missing attribute as well as for an empty one; only
    // the serialized text shows that setting an empty value creates the attribute.
    testling.setFrom("");
    testling.setTo("y");
    testling.setID("m1");
    EXPECT_EQ("<message from='' id='m1' to='y'/>", testling.toString());
}

TEST(Packet, AddXAppendsExtensionChildren) {
    Packet testling(*test::parseXML("<message><body>hi</body></message>"));
    testling.addX();
    // addX() returns the new element, still owned by the tree, so children can be added to it
    // directly.
    testling.addX("jabber:x:event")->addElement("composing", nullptr);
    EXPECT_EQ("<message><body>hi</body><x/><x xmlns='jabber:x:event'><composing/></x></message>", testling.toString());
}

struct FindCase {
    const char* ns;
    int index;  // position of the expected child among the root's children, -1 for none
};

class PacketFindX : public ::testing::TestWithParam<FindCase> {};

TEST_P(PacketFindX, FindsFirstDirectChildWithNamespace) {
    // Positions count the text node as 0. The roster namespace is found on the query at 2, before
    // the x at 4, as the element name does not matter. The empty namespace passes over the x at 1,
    // which has no xmlns attribute, and matches the one at 3. The x in "deep" is a grandchild and
    // is not found.
    const Packet testling(
        *test::parseXML("<iq>text<x/><query xmlns='jabber:iq:roster'/><x xmlns=''/>"
                        "<x xmlns='jabber:iq:roster'/><y><x xmlns='deep'/></y></iq>"));
    orlix::Element* found = testling.findX(GetParam().ns);
    if (GetParam().index < 0) {
        EXPECT_EQ(nullptr, found);
    } else {
        const orlix::Element& root = testling.getBaseElement();
        EXPECT_EQ(*std::next(root.begin(), GetParam().index), found);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PacketFindX,
                         ::testing::Values(FindCase{"jabber:iq:roster", 2}, FindCase{"", 3}, FindCase{"deep", -1},
                                           FindCase{"jabber:x:delay", -1}),
                         test::nameBy(&FindCase::ns));

TEST(Packet, EraseXRemovesOnlyFirstMatch) {
    Packet testling(*test::parseXML("<iq><x xmlns='a'>1</x><x xmlns='b'/><x xmlns='a'>2</x></iq>"));
    // Erasing a namespace that no child has changes nothing.
    testling.eraseX("c");
    EXPECT_EQ(3, testling.getBaseElement().size());
    testling.eraseX("a");
    EXPECT_EQ("<iq><x xmlns='b'/><x xmlns='a'>2</x></iq>", testling.toString());
}

TEST(Packet, CopyIsIndependent) {
    Packet original(*test::parseXML("<message to='a'><body>hi</body></message>"));
    Packet testling(original);
    testling.setTo("b");
    // Both an attribute and a child are changed, so a copy that shared child nodes with the
    // original would be noticed.
    testling.getBaseElement().eraseElement("body");
    EXPECT_EQ("<message to='a'><body>hi</body></message>", original.toString());
    testling = original;
    EXPECT_EQ(original.toString(), testling.toString());
}

}  // namespace
