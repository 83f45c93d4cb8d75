#include <corvane/PathQueryTable.h>
#include <orlix/xpath/Query.h>

#include <support/XML.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using corvane::PathQueryTable;
using Lines = std::vector<std::string>;

namespace {

class PathQueryTableTest : public ::testing::Test {
protected:
    PathQueryTable::Handler note(const std::string& what) {
        return [this, what](const orlix::Element& element) { log.push_back(what + " " + element.getName()); };
    }

    Lines log;
    PathQueryTable testling;
};

// Queries for other root names are passed over, those of a name just as long
// included; queries without a root step are asked about every stanza.
TEST_F(PathQueryTableTest, RunsEveryQueryThatHoldsInRegistrationOrder) {
    for (const char* text : {"/message", "/presence", "//body", "/missage", "", "/message/body", "/*", "message",
                             "/message[@type='chat']", "body", "/iq"})
        testling.add(text, note(text));
    testling.run(*test::parseXML("<message type='chat'><body/></message>"));
    EXPECT_EQ(Lines({"/message message", "//body message", " message", "/message/body message",
                     "/message[@type='chat'] message", "body message"}),
              log);
    log.clear();
    testling.run(*test::parseXML("<missage/>"));
    EXPECT_EQ(Lines({"/missage missage", " missage"}), log);
    log.clear();
    testling.run(*test::parseXML("<iq/>"));
    EXPECT_EQ(Lines({" iq", "/iq iq"}), log);
}

// A run serves the queries there were when it began, minus those removed on
// the way; what the handlers add and the removals count from the next run.
TEST_F(PathQueryTableTest, HandlersAddAndRemoveQueriesForTheNextRun) {
    orlix::XPath::Query* later = nullptr;
    testling.add("/presence", note("other root"));
    testling.add("/message", [&](const orlix::Element&) {
        log.push_back("first");
        testling.add("/message", note("added"));
        testling.add("/iq", note("added for iq"));
        testling.remove(later);
    });
    testling.add("/iq", note("iq"));
    later = testling.add("/message", note("later"));
    testling.add("//*", note("any"));

    testling.run(*test::parseXML("<message/>"));
    EXPECT_EQ(Lines({"first", "any message"}), log);
    log.clear();
    testling.run(*test::parseXML("<iq/>"));
    EXPECT_EQ(Lines({"iq iq", "any iq", "added for iq iq"}), log);
    EXPECT_FALSE(testling.remove(later));
}

}  // namespace
