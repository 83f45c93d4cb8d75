/*
 * Checks how a FilterList is read from a query element and written back as XML. Two tests feed it
 * parsed text and check what was kept and the exact output. The last builds a list in memory,
 * writes it, parses that text and compares the two lists, so reading and writing have to agree.
 */
#include <corvane/FilterList.h>
#include <support/XML.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using corvane::Filter;
using corvane::FilterList;

namespace {

std::vector<std::string> namesOf(const FilterList& list) {
    std::vector<std::string> names;
    for (const Filter& filter : list) names.push_back(filter.Name());
    return names;
}

}  // namespace

TEST(FilterList, ReadsNothingFromOtherNamespaces) {
    // The namespace has to match exactly: a capital J is enough to leave the list empty.
    for (const char* text :
         {"<query xmlns='jabber:iq:other'><rule name='a'/></query>", "<query><rule name='a'/></query>",
          "<query xmlns='Jabber:iq:filter'><rule name='a'/></query>"}) {
        SCOPED_TRACE(text);
        auto query = test::parseXML(text);
        FilterList testling(*query);
        EXPECT_TRUE(testling.empty());
        EXPECT_EQ("<query xmlns='jabber:iq:filter'/>", testling.toXML());
    }
}

TEST(FilterList, ReadsRulesInDocumentOrderAndSkipsOtherChildren) {
    // The rule named deep is a grandchild of the query, and foo has a name but is no rule, so
    // neither is read.
    auto query = test::parseXML(
        "<query xmlns='jabber:iq:filter'><rule name='b'><offline/></rule>"
        " <foo name='x'/><rule name='a'/><x><rule name='deep'/></x></query>");
    FilterList testling(*query);
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), namesOf(testling));
    EXPECT_EQ(
        "<query xmlns='jabber:iq:filter'><rule name='b'><offline/></rule>"
        "<rule name='a'/></query>",
        testling.toXML());
}

TEST(FilterList, RoundTripKeepsEveryRule) {
    FilterList original;
    // These characters would break the markup if written unescaped, so the round trip covers
    // escaping too.
    Filter first("Quote ' and <tag>");
    first.Actions().emplace_back(Filter::Action::Forward, "x@y&z");
    first.Conditions().emplace_back(Filter::Condition::Subject, "\"urgent\"");
    original.push_back(first);
    original.emplace_back("second");

    const std::string written = original.toXML();
    auto query = test::parseXML(written.c_str());
    FilterList reread(*query);
    // A wrong size has to stop the test here, because front() on an empty list is undefined.
    ASSERT_EQ(2u, reread.size());
    EXPECT_EQ(namesOf(original), namesOf(reread));
    Filter& rule = reread.front();
    ASSERT_EQ(1u, rule.Actions().size());
    EXPECT_EQ(Filter::Action::Forward, rule.Actions().front().value());
    EXPECT_EQ("x@y&z", rule.Actions().front().param());
    ASSERT_EQ(1u, rule.Conditions().size());
    EXPECT_EQ(Filter::Condition::Subject, rule.Conditions().front().value());
    EXPECT_EQ("\"urgent\"", rule.Conditions().front().param());
    EXPECT_EQ(written, reread.toXML());
}
