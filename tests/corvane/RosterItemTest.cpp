/*
 * Checks how a roster item is read from XML, edited and copied, and how Roster converts
 * subscriptions and addresses. Groups behave as a sorted set of names: loading an item can add
 * names that the XML does not contain, while the editing calls change only the name they are
 * given. The two table tests at the end run both translateS10N overloads and filterJID over
 * ordinary and odd input.
 */
#include <corvane/Roster.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/XML.h"
#include "support/CaseName.h"

using corvane::Roster;

namespace {

// Copies the names in the item's own iteration order, so comparing with a list checks the order as
// well as the contents.
std::vector<std::string> groupsOf(const Roster::Item& item) {
    return std::vector<std::string>(item.begin(), item.end());
}

// An item element and the fields it must load as. The groups are listed in the order the item
// yields them, which is by character code: "Zoo" comes before "apple".
struct LoadCase {
    const char* xml;
    const char* jid;
    const char* nickname;
    Roster::Subscription subscription;
    bool pending;
    std::vector<std::string> groups;
};

// Googletest prints a failing parameter through this operator. It has to stay in the namespace of
// LoadCase to be found.
std::ostream& operator<<(std::ostream& out, const LoadCase& c) { return out << c.xml; }

class RosterItemLoading : public testing::TestWithParam<LoadCase> {};

// Loading alone makes none of these items available, whatever its subscription says.
TEST_P(RosterItemLoading, ReadsEveryField) {
    const LoadCase& expected = GetParam();
    Roster::Item testling(*test::parseXML(expected.xml));

    EXPECT_EQ(expected.jid, testling.getJID());
    EXPECT_EQ(expected.nickname, testling.getNickname());
    EXPECT_EQ(expected.subscription, testling.getSubsType());
    EXPECT_EQ(expected.pending, testling.isPending());
    EXPECT_EQ(expected.groups, groupsOf(testling));
    EXPECT_FALSE(testling.isAvailable());
}

// A missing or empty name falls back to the address. An item with no group gets "Unfiled";
// ask='subscribe' marks it pending and adds "Pending", beside its own groups or instead of
// "Unfiled". gw/registered goes to "Agents", but gw and u@h/r do not. A child element of any name
// counts as a group, so the note gives "x", while empty ones, loose text and repeats add nothing.
// Attribute values are case-sensitive: 'BOTH' reads as None and 'Subscribe' is not pending.
INSTANTIATE_TEST_SUITE_P(
    Items, RosterItemLoading,
    testing::Values(
        LoadCase{"<item jid='u@h' subscription='both'/>", "u@h", "u@h", Roster::Both, false, {"Unfiled"}},
        LoadCase{"<item jid='u@h' name=''/>", "u@h", "u@h", Roster::None, false, {"Unfiled"}},
        LoadCase{"<item jid='u@h' name='Al' subscription='to'/>", "u@h", "Al", Roster::To, false, {"Unfiled"}},
        LoadCase{"<item jid='u@h' subscription='from'/>", "u@h", "u@h", Roster::From, false, {"Unfiled"}},
        LoadCase{"<item jid='u@h' subscription='remove'/>", "u@h", "u@h", Roster::Remove, false, {"Unfiled"}},
        LoadCase{"<item jid='u@h' ask='subscribe'><group>Friends</group></item>",
                 "u@h",
                 "u@h",
                 Roster::None,
                 true,
                 {"Friends", "Pending"}},
        LoadCase{"<item jid='u@h' ask='subscribe'/>", "u@h", "u@h", Roster::None, true, {"Pending"}},
        LoadCase{"<item jid='gw/registered'/>", "gw/registered", "gw/registered", Roster::None, false, {"Agents"}},
        LoadCase{"<item jid='gw'/>", "gw", "gw", Roster::None, false, {"Unfiled"}},
        LoadCase{"<item jid='u@h/r'/>", "u@h/r", "u@h/r", Roster::None, false, {"Unfiled"}},
        LoadCase{"<item/>", "", "", Roster::None, false, {"Unfiled"}},
        LoadCase{"<item jid='u@h'><group/><group>Work</group><note>x</note></item>",
                 "u@h",
                 "u@h",
                 Roster::None,
                 false,
                 {"Work", "x"}},
        LoadCase{"<item jid='u@h'>text<group>Work</group><group>Work</group></item>",
                 "u@h",
                 "u@h",
                 Roster::None,
                 false,
                 {"Work"}},
        LoadCase{
            "<item jid='u@h' ask='Subscribe' subscription='BOTH'/>", "u@h", "u@h", Roster::None, false, {"Unfiled"}},
        LoadCase{"<item jid='u@h' ask='unsubscribe'/>", "u@h", "u@h", Roster::None, false, {"Unfiled"}},
        LoadCase{"<item jid='u@h'><group>apple</group><group>Zoo</group></item>",
                 "u@h",
                 "u@h",
                 Roster::None,
                 false,
                 {"Zoo", "apple"}},
        LoadCase{"<item jid='u@h' name='A &amp; B'><group>R&amp;D</group></item>",
                 "u@h",
                 "A & B",
                 Roster::None,
                 false,
                 {"R&D"}}),
    test::nameBy(&LoadCase::xml));

// Unlike an item loaded from XML, one built this way gets no "Unfiled" group and starts with none
// at all.
TEST(RosterItem, BuiltFromAddressAndNicknameIsBlank) {
    Roster::Item testling("u@h", "Al");

    EXPECT_EQ("u@h", testling.getJID());
    EXPECT_EQ("Al", testling.getNickname());
    EXPECT_EQ(Roster::None, testling.getSubsType());
    EXPECT_FALSE(testling.isPending());
    EXPECT_FALSE(testling.isAvailable());
    EXPECT_TRUE(testling.empty());
    EXPECT_EQ(testling.begin(), testling.end());
}

// Adding "Work" twice stores it once, so a single removal is enough to be rid of it.
TEST(RosterItem, GroupEditingKeepsEachNameOnce) {
    Roster::Item testling("u@h", "Al");

    testling.addToGroup("Work");
    testling.addToGroup("Friends");
    testling.addToGroup("Work");
    EXPECT_EQ((std::vector<std::string>{"Friends", "Work"}), groupsOf(testling));

    // Removing a group the item is not in leaves the others untouched.
    testling.delFromGroup("Family");
    EXPECT_EQ((std::vector<std::string>{"Friends", "Work"}), groupsOf(testling));

    testling.delFromGroup("Work");
    EXPECT_EQ((std::vector<std::string>{"Friends"}), groupsOf(testling));

    // Clearing leaves the item really empty; the "Unfiled" name given on loading does not come
    // back.
    testling.clearGroups();
    EXPECT_TRUE(testling.empty());
}

TEST(RosterItem, SettersReplaceAddressAndNickname) {
    Roster::Item testling("u@h", "Al");

    testling.setJID("v@h");
    testling.setNickname("Bo");

    EXPECT_EQ("v@h", testling.getJID());
    EXPECT_EQ("Bo", testling.getNickname());
}

// Groups, nickname and subscription are all copied, and later edits of the copy stay out of the
// original.
TEST(RosterItem, CopiesAreIndependent) {
    Roster::Item original(*test::parseXML("<item jid='u@h' name='Al' subscription='both'><group>F</group></item>"));

    Roster::Item testling(original);
    testling.addToGroup("G");
    testling.setNickname("Bo");

    EXPECT_EQ((std::vector<std::string>{"F"}), groupsOf(original));
    EXPECT_EQ("Al", original.getNickname());
    EXPECT_EQ((std::vector<std::string>{"F", "G"}), groupsOf(testling));
    EXPECT_EQ(Roster::Both, testling.getSubsType());

    // Assignment replaces what the target held, so the original's earlier nickname "Al" is gone.
    original = testling;
    EXPECT_EQ("Bo", original.getNickname());
}

// One overload turns a value into text and the other turns text into a value; each row must
// survive both directions.
TEST(RosterSubscription, TranslatesBothWays) {
    const struct {
        Roster::Subscription value;
        const char* text;
    } table[] = {{Roster::None, "none"},
                 {Roster::To, "to"},
                 {Roster::From, "from"},
                 {Roster::Both, "both"},
                 {Roster::Remove, "remove"}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.text, Roster::translateS10N(row.value));
        EXPECT_EQ(row.value, Roster::translateS10N(std::string(row.text)));
    }
}

// Text has to match exactly, with no trimming or case folding: "both " with a trailing space and
// "BOTH" both mean None. Values outside the enum, here 9 and -1, give "none".
TEST(RosterSubscription, UnknownValuesAndTextsMeanNone) {
    EXPECT_EQ("none", Roster::translateS10N(static_cast<Roster::Subscription>(9)));
    EXPECT_EQ("none", Roster::translateS10N(static_cast<Roster::Subscription>(-1)));
    for (const char* text : {"", "none", "BOTH", "To", "both ", "pending"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Roster::None, Roster::translateS10N(std::string(text)));
    }
}

// An address with a user part is cut at its first slash, so u@h/a/b becomes u@h, and its letter
// case is kept. One without a user part keeps its resource, and its markup characters are escaped:
// a&b becomes a&amp;b. The two treatments do not mix, since x&y@h/r is cut but keeps its bare
// ampersand.
TEST(RosterFilterJID, FilesUsersBareAndAgentsWhole) {
    const struct {
        const char* jid;
        const char* key;
    } table[] = {
        {"U@H/R", "U@H"},
        {"u@h", "u@h"},
        {"u@h/a/b", "u@h"},
        {"gw/res", "gw/res"},
        {"gw", "gw"},
        {"a&b", "a&amp;b"},
        {"<'\">", "&lt;&apos;&quot;&gt;"},
        {"x&y@h/r", "x&y@h"},
        {"", ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.jid);
        EXPECT_EQ(row.key, Roster::filterJID(row.jid));
    }
}

}  // namespace
