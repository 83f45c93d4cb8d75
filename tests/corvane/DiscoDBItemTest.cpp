/*
 * Checks a disco item as a plain record that is filled through setters and appending calls and
 * read back through getters. The items are built directly, with no session or database around
 * them. Node and name are replaced when set again, while features, identities and children collect
 * in the order they were added.
 */
#include <corvane/DiscoDB.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <support/XML.h>

using corvane::DiscoDB;
using Identity = DiscoDB::Item::Identity;

namespace {

// Only the address is required; the rest reads as empty texts and empty lists, also on a const
// item.
TEST(DiscoDBItem, StartsEmpty) {
    const DiscoDB::Item testling("host");

    EXPECT_EQ("host", testling.getJID());
    EXPECT_EQ("", testling.getNode());
    EXPECT_EQ("", testling.getName());
    EXPECT_FALSE(testling.hasChildren());
    EXPECT_EQ(testling.begin(), testling.end());
    EXPECT_TRUE(testling.getFeatureList().empty());
    EXPECT_TRUE(testling.getIdentityList().empty());
}

// A repeated feature is neither merged nor sorted, so a caller that needs a set has to build one.
TEST(DiscoDBItem, KeepsRepeatedFeaturesInOrder) {
    DiscoDB::Item testling("host");
    testling.addFeature("b");
    testling.addFeature("a");
    testling.addFeature("b");

    EXPECT_EQ((std::vector<std::string>{"b", "a", "b"}),
              std::vector<std::string>(testling.getFeatureList().begin(), testling.getFeatureList().end()));
}

// A missing attribute reads as an empty text and the identity is still added. The name attribute
// is not taken over into category or type.
TEST(DiscoDBItem, IdentityReadsCategoryAndTypeOnly) {
    const struct {
        const char* xml;
        const char* category;
        const char* type;
    } cases[] = {
        {"<identity/>", "", ""},
        {"<identity category='gateway' type='icq'/>", "gateway", "icq"},
        {"<identity category='gateway' name='ICQ Transport' type='icq'/>", "gateway", "icq"},
        {"<identity type='text'/>", "", "text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        DiscoDB::Item testling("host");
        testling.addIdentity(*test::parseXML(c.xml));

        ASSERT_EQ(1u, testling.getIdentityList().size());
        const Identity* identity = testling.getIdentityList().front();
        EXPECT_EQ(c.category, identity->getCategory());
        EXPECT_EQ(c.type, identity->getType());
    }
}

// Both parameters are texts, so swapping them would still compile; the different values here catch
// that.
TEST(DiscoDBItem, IdentityFromTextsTakesCategoryFirst) {
    DiscoDB::Item testling("host");
    testling.addIdentity("server", "im");
    testling.addIdentity("conference", "text");

    ASSERT_EQ(2u, testling.getIdentityList().size());
    EXPECT_EQ("server", testling.getIdentityList().front()->getCategory());
    EXPECT_EQ("im", testling.getIdentityList().front()->getType());
    EXPECT_EQ("conference", testling.getIdentityList().back()->getCategory());
}

// The list keeps the pointers as given, repeated or null, so code that walks the children has to
// expect a null. The inner block destroys the parent first, and the child, a local object that
// must not be deleted, is read afterwards to show that it was left alone.
TEST(DiscoDBItem, ListsChildrenWithoutOwningThem) {
    DiscoDB::Item child("child.host");
    child.setName("Child");
    {
        DiscoDB::Item testling("host");
        testling.appendChild(&child);
        testling.appendChild(nullptr);
        testling.appendChild(&child);

        EXPECT_TRUE(testling.hasChildren());
        EXPECT_EQ((std::vector<DiscoDB::Item*>{&child, nullptr, &child}),
                  std::vector<DiscoDB::Item*>(testling.begin(), testling.end()));
    }
    EXPECT_EQ("Child", child.getName());
    EXPECT_EQ("child.host", child.getJID());
}

TEST(DiscoDBItem, NodeAndNameCanBeReplaced) {
    DiscoDB::Item testling("host");
    testling.setNode("one");
    testling.setNode("two");
    testling.setName("Name");

    EXPECT_EQ("two", testling.getNode());
    EXPECT_EQ("Name", testling.getName());
}

}  // namespace
