/*
 * Checks how a vCard maps fields to XML elements. The tests parse a small tree, build a card from
 * it and look fields up by index, which yields an Entry with the field's text and its element. A
 * lookup can add the elements a field lacks. Text assigned to an Entry shows up in the tree that
 * toString serialises, so the expected strings cover lookup, creation and write-back together. The
 * tests share no state.
 */
#include <corvane/vCard.h>

#include <support/XML.h>

#include <gtest/gtest.h>

#include <string>

using corvane::vCard;

TEST(vCard, ReadsExistingFields) {
    // FAMILY and GIVEN sit one level down inside N, while the other fields are direct children.
    // DESC holds an entity, so its expected value is the decoded "a & b".
    auto element = test::parseXML(
        "<vCard xmlns='vcard-temp'><FN>Ann Smith</FN><N><FAMILY>Smith</FAMILY><GIVEN>Ann</GIVEN></N>"
        "<NICKNAME>annie</NICKNAME><BDAY>1970-01-01</BDAY><TEL>555</TEL><URL>http://a.example/</URL>"
        "<DESC>a &amp; b</DESC></vCard>");
    vCard testling(*element);
    const struct {
        vCard::Field field;
        const char* value;
    } cases[] = {
        {vCard::FullName, "Ann Smith"},    {vCard::Given, "Ann"},           {vCard::Family, "Smith"},
        {vCard::Nickname, "annie"},        {vCard::Birthday, "1970-01-01"}, {vCard::Telephone, "555"},
        {vCard::URL, "http://a.example/"}, {vCard::Description, "a & b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(c.value, testling[c.field].value);
        // The entry's copy of the text and the text in the tree must agree as long as nothing has
        // been assigned.
        EXPECT_EQ(c.value, testling[c.field].element->getCDATA());
    }
}

TEST(vCard, WritesBackChangedValue) {
    auto element = test::parseXML("<vCard><FN>Ann</FN></vCard>");
    vCard testling(*element);
    // The entry is taken by reference: assigning to a copy would leave the card as it was.
    vCard::Entry& entry = testling[vCard::FullName];
    EXPECT_EQ("Ann", entry.value);
    entry.value = "Bob";
    EXPECT_EQ("<vCard><FN>Bob</FN></vCard>", testling.toString());
    // The card stays changed, and writing again changes nothing more.
    EXPECT_EQ("<vCard><FN>Bob</FN></vCard>", testling.toString());
    // The element given to the card is a separate tree.
    EXPECT_EQ("<vCard><FN>Ann</FN></vCard>", element->toString());
}

TEST(vCard, CreatesMissingPathAtEnd) {
    auto element = test::parseXML("<vCard><FN>Ann</FN></vCard>");
    vCard testling(*element);
    // Merely asking for the field creates both N and GIVEN, with an empty value, after the
    // existing FN.
    vCard::Entry& given = testling[vCard::Given];
    EXPECT_EQ("", given.value);
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(nullptr, given.element);
    EXPECT_EQ("GIVEN", given.element->getName());
    given.value = "Ann";
    EXPECT_EQ("<vCard><FN>Ann</FN><N><GIVEN>Ann</GIVEN></N></vCard>", testling.toString());
}

TEST(vCard, CreatesMissingChildInsideExistingParent) {
    auto element = test::parseXML("<vCard><N><FAMILY>Smith</FAMILY></N><FN>x</FN></vCard>");
    vCard testling(*element);
    // MIDDLE has to join the N that is already there; a second N after FN would split the name in
    // two.
    testling[vCard::Middle].value = "Q";
    EXPECT_EQ("<vCard><N><FAMILY>Smith</FAMILY><MIDDLE>Q</MIDDLE></N><FN>x</FN></vCard>", testling.toString());
}

TEST(vCard, CreatesCardInsideElementOfOtherName) {
    auto element = test::parseXML("<iq type='result'/>");
    vCard testling(*element);
    // The root is not a vCard, so the first lookup adds one inside it and the second lookup reuses
    // that one.
    testling[vCard::Email].value = "a@b";
    testling[vCard::FullName].value = "Ann";
    // Elements are created in the order the fields are first asked for.
    EXPECT_EQ("<iq type='result'><vCard><EMAIL>a@b</EMAIL><FN>Ann</FN></vCard></iq>", testling.toString());
}

TEST(vCard, EmptyValueWritesEmptyText) {
    auto element = test::parseXML("<vCard/>");
    vCard testling(*element);
    // The lookup alone creates the element. Writing its empty text gives a start and an end tag,
    // not the short form <NICKNAME/>.
    testling[vCard::Nickname];
    EXPECT_EQ("<vCard><NICKNAME></NICKNAME></vCard>", testling.toString());
}

TEST(vCard, FirstOfTwoEmailsAndSameEntryLater) {
    auto element = test::parseXML("<vCard><EMAIL>first@a</EMAIL><EMAIL>second@b</EMAIL></vCard>");
    vCard testling(*element);
    vCard::Entry& email = testling[vCard::Email];
    EXPECT_EQ("first@a", email.value);
    email.value = "changed@a";
    // Creating another field changes the card but not the entry.
    testling[vCard::Telephone].value = "555";
    // Compares addresses: callers may hold an entry while others are created, so entries must not
    // move.
    EXPECT_EQ(&email, &testling[vCard::Email]);
    EXPECT_EQ("changed@a", testling[vCard::Email].value);
    EXPECT_EQ("<vCard><EMAIL>changed@a</EMAIL><EMAIL>second@b</EMAIL><TEL>555</TEL></vCard>", testling.toString());
}

TEST(vCard, ValueWithMarkupIsEscapedText) {
    auto element = test::parseXML("<vCard><DESC>old</DESC></vCard>");
    vCard testling(*element);
    testling[vCard::Description].value = "<b>bold</b> & 'quoted'";
    EXPECT_EQ("<vCard><DESC>&lt;b&gt;bold&lt;/b&gt; &amp; &apos;quoted&apos;</DESC></vCard>", testling.toString());
    // toString has put the value into the tree by now; the tree holds the plain characters, and
    // escaping belongs to serialising.
    EXPECT_EQ("<b>bold</b> & 'quoted'", testling[vCard::Description].element->getCDATA());
}

TEST(vCard, UntouchedCardSerialisesUnchanged) {
    const char* text =
        "<vCard xmlns='vcard-temp'>\n  <FN>Ann</FN>\n  <EMAIL><USERID>a@b</USERID></EMAIL>\n"
        "  <PHOTO><TYPE>image/png</TYPE></PHOTO>\n</vCard>";
    auto element = test::parseXML(text);
    vCard testling(*element);
    // Compared with the parsed element's own output rather than with text, so that only
    // differences made by the card count.
    EXPECT_EQ(element->toString(), testling.toString());
}

TEST(vCard, WriteBackReplacesOnlyFirstTextOfElement) {
    auto element = test::parseXML("<vCard><FN>Ann</FN><TEL><HOME/>555</TEL></vCard>");
    vCard testling(*element);
    // The telephone number's text follows a child; it is the first text.
    EXPECT_EQ("555", testling[vCard::Telephone].value);
    testling[vCard::Telephone].value = "777";
    EXPECT_EQ("<vCard><FN>Ann</FN><TEL><HOME/>777</TEL></vCard>", testling.toString());
}

TEST(vCard, FieldOutsideTableStandsForCardElement) {
    auto element = test::parseXML("<vCard>text<FN>Ann</FN></vCard>");
    vCard testling(*element);
    // A number without a path of its own gives the root, whose direct text is "text"; the "Ann"
    // inside FN is not part of it.
    vCard::Entry& entry = testling[static_cast<vCard::Field>(42)];
    EXPECT_EQ("vCard", entry.element->getName());
    EXPECT_EQ("text", entry.value);
}
