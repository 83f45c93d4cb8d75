/*
 * Checks the XML form of a single rule: its actions, its conditions and the parameter each of them
 * carries. The first tests fix the mapping between kind and element name in both directions,
 * through toXML and translate, and the later ones read, write, compare and copy whole rules.
 * Reading sorts the child elements into two lists and writing puts the actions first, so the order
 * of mixed children is not kept.
 */
#include <corvane/Filter.h>
#include <support/XML.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using corvane::Filter;
using Action = corvane::Filter::Action;
using Condition = corvane::Filter::Condition;

namespace {

// Kinds and parameters of a filter's lists, for whole-list comparisons.
std::vector<std::pair<int, std::string>> actionsOf(Filter& filter) {
    std::vector<std::pair<int, std::string>> result;
    for (const Action& action : filter.Actions()) result.emplace_back(action.value(), action.param());
    return result;
}

std::vector<std::pair<int, std::string>> conditionsOf(Filter& filter) {
    std::vector<std::pair<int, std::string>> result;
    for (const Condition& condition : filter.Conditions()) result.emplace_back(condition.value(), condition.param());
    return result;
}

}  // namespace

TEST(FilterAction, WritesElementPerKind) {
    // Kinds 5 and -1, made by casts, match no element and write nothing, even with a parameter. An
    // empty parameter gives a self-closed element also for a kind that takes text, such as
    // forward.
    const struct {
        Action::Value kind;
        const char* param;
        const char* xml;
    } cases[] = {
        {Action::SetType, "normal", "<settype>normal</settype>"},
        {Action::Forward, "a@b/c", "<forward>a@b/c</forward>"},
        {Action::Reply, "I'm out", "<reply>I&apos;m out</reply>"},
        {Action::Offline, "", "<offline/>"},
        {Action::Continue, "", "<continue/>"},
        {Action::Forward, "", "<forward/>"},
        {static_cast<Action::Value>(5), "x", ""},
        {static_cast<Action::Value>(-1), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(c.xml, Action(c.kind, c.param).toXML());
    }
    EXPECT_EQ("<offline/>", Action(Action::Offline).toXML());
    // A default action is a SetType with an empty parameter.
    EXPECT_EQ("<settype/>", Action().toXML());
}

TEST(FilterCondition, WritesElementPerKind) {
    const struct {
        Condition::Value kind;
        const char* param;
        const char* xml;
    } cases[] = {
        {Condition::Unavailable, "", "<unavailable/>"},
        {Condition::From, "joe@host", "<from>joe@host</from>"},
        {Condition::Resource, "work", "<resource>work</resource>"},
        {Condition::Subject, "\"hi\"", "<subject>&quot;hi&quot;</subject>"},
        {Condition::Body, "a<b", "<body>a&lt;b</body>"},
        {Condition::Show, "dnd", "<show>dnd</show>"},
        {Condition::Type, "chat", "<type>chat</type>"},
        {static_cast<Condition::Value>(7), "x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(c.xml, Condition(c.kind, c.param).toXML());
    }
    EXPECT_EQ("<unavailable/>", Condition(Condition::Unavailable).toXML());
    EXPECT_EQ("<unavailable/>", Condition().toXML());
}

TEST(FilterAction, TranslatesExactElementNames) {
    EXPECT_EQ(Action::SetType, Action::translate("settype"));
    EXPECT_EQ(Action::Forward, Action::translate("forward"));
    EXPECT_EQ(Action::Reply, Action::translate("reply"));
    EXPECT_EQ(Action::Offline, Action::translate("offline"));
    EXPECT_EQ(Action::Continue, Action::translate("continue"));
    // A name must match in full and in case, so a wrong capital, a condition's name, an extra
    // letter and a leading space all give -1. That value is no usable kind: toXML writes nothing
    // for it.
    for (const char* name : {"Forward", "", "from", "forwardx", " reply"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(-1, Action::translate(name));
    }
}

TEST(FilterCondition, TranslatesExactElementNames) {
    EXPECT_EQ(Condition::Unavailable, Condition::translate("unavailable"));
    EXPECT_EQ(Condition::From, Condition::translate("from"));
    EXPECT_EQ(Condition::Resource, Condition::translate("resource"));
    EXPECT_EQ(Condition::Subject, Condition::translate("subject"));
    EXPECT_EQ(Condition::Body, Condition::translate("body"));
    EXPECT_EQ(Condition::Show, Condition::translate("show"));
    EXPECT_EQ(Condition::Type, Condition::translate("type"));
    // settype names an action and rule names the enclosing element, so neither is a condition.
    for (const char* name : {"From", "", "settype", "rule"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(-1, Condition::translate(name));
    }
}

TEST(FilterAction, RequiresParamOnlyForKindsWithText) {
    EXPECT_TRUE(Action(Action::SetType).requires_param());
    EXPECT_TRUE(Action(Action::Forward).requires_param());
    EXPECT_TRUE(Action(Action::Reply).requires_param());
    EXPECT_FALSE(Action(Action::Offline).requires_param());
    EXPECT_FALSE(Action(Action::Continue).requires_param());
    EXPECT_FALSE(Action(static_cast<Action::Value>(-1)).requires_param());
}

TEST(FilterCondition, RequiresParamForAllButUnavailable) {
    EXPECT_FALSE(Condition(Condition::Unavailable).requires_param());
    for (Condition::Value kind : {Condition::From, Condition::Resource, Condition::Subject, Condition::Body,
                                  Condition::Show, Condition::Type}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(Condition(kind).requires_param());
    }
    EXPECT_FALSE(Condition(static_cast<Condition::Value>(9)).requires_param());
}

TEST(FilterAction, StreamOperatorsReplaceKindAndParameter) {
    Action testling;
    // The operator for a kind and the one for a string each set one half and leave the other
    // alone. That is why joe@host is still there after the kind changes to Reply.
    testling << Action::Forward << std::string("joe@host");
    EXPECT_EQ(Action::Forward, testling.value());
    EXPECT_EQ("joe@host", testling.param());
    testling << Action::Reply;
    EXPECT_EQ("<reply>joe@host</reply>", testling.toXML());

    Condition condition;
    condition << Condition::Body << std::string("x");
    EXPECT_EQ("<body>x</body>", condition.toXML());
}

TEST(Filter, WritesEmptyRuleSelfClosed) {
    EXPECT_EQ("<rule name='Work'/>", Filter("Work").toXML());
    // An empty name set in code is written as it stands, but a rule read with an empty name
    // becomes "Default rule", so it does not survive a round trip.
    EXPECT_EQ("<rule name=''/>", Filter("").toXML());
}

TEST(Filter, ReadsRuleWithoutNameAsDefaultRule) {
    auto rule = test::parseXML("<rule><unavailable/><offline/></rule>");
    Filter testling(*rule);
    EXPECT_EQ("Default rule", testling.Name());
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{Action::Offline, ""}}), actionsOf(testling));
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{Condition::Unavailable, ""}}), conditionsOf(testling));
    // The condition came first in the input, but the action is written first, and the default name
    // now appears as an attribute.
    EXPECT_EQ("<rule name='Default rule'><offline/><unavailable/></rule>", testling.toXML());

    auto emptyName = test::parseXML("<rule name=''/>");
    EXPECT_EQ("Default rule", Filter(*emptyName).Name());
}

TEST(Filter, ReadsKnownChildrenAndSkipsOthers) {
    // The bare text, foo and Body, whose capital makes it unknown, are dropped. The other two go
    // to separate lists by element name.
    auto rule = test::parseXML(
        "<rule name='r'>text<type>chat</type><settype>normal</settype>"
        "<foo>x</foo><Body>y</Body></rule>");
    Filter testling(*rule);
    EXPECT_EQ("r", testling.Name());
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{Action::SetType, "normal"}}), actionsOf(testling));
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{Condition::Type, "chat"}}), conditionsOf(testling));
}

TEST(Filter, KeepsParameterWhateverTheKindNeeds) {
    // Reading does not consult what requires_param reports: offline needs no parameter yet keeps
    // its text, and forward needs one yet is accepted without. The x inside from is lost on
    // writing, since only the text is kept.
    auto rule = test::parseXML("<rule name='r'><offline>later</offline><forward/><from><x/>a@b</from></rule>");
    Filter testling(*rule);
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{Action::Offline, "later"}, {Action::Forward, ""}}),
              actionsOf(testling));
    // The parameter is the child's first text node, wherever it stands.
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{Condition::From, "a@b"}}), conditionsOf(testling));
    EXPECT_EQ("<rule name='r'><offline>later</offline><forward/><from>a@b</from></rule>", testling.toXML());
}

TEST(Filter, RoundTripKeepsNameKindsAndParameters) {
    // The name is written between single quotes, so an unescaped apostrophe would end the
    // attribute early.
    Filter original("Ann's \"<work>\" & rest");
    original.Actions().emplace_back(Action::Reply, "I'm <away> & \"busy\"");
    original.Actions().emplace_back(Action::Continue);
    original.Conditions().emplace_back(Condition::From, "boss@host/o'neil");
    original.Conditions().emplace_back(Condition::Unavailable);
    original.Conditions().emplace_back(Condition::Body, "a<b>c&d");

    const std::string written = original.toXML();
    // The exact text is checked before it is read back, because matching mistakes in writing and
    // reading could cancel out in the round trip.
    EXPECT_EQ(
        "<rule name='Ann&apos;s &quot;&lt;work&gt;&quot; &amp; rest'>"
        "<reply>I&apos;m &lt;away&gt; &amp; &quot;busy&quot;</reply><continue/>"
        "<from>boss@host/o&apos;neil</from><unavailable/><body>a&lt;b&gt;c&amp;d</body></rule>",
        written);

    auto element = test::parseXML(written.c_str());
    Filter reread(*element);
    EXPECT_EQ(original.Name(), reread.Name());
    EXPECT_EQ(actionsOf(original), actionsOf(reread));
    EXPECT_EQ(conditionsOf(original), conditionsOf(reread));
    EXPECT_EQ(written, reread.toXML());
}

TEST(Filter, WritesActionsBeforeConditions) {
    Filter testling("r");
    // Adding the condition first shows that the output order comes from toXML and not from the
    // order of calls.
    testling.Conditions().emplace_back(Condition::Show, "away");
    testling.Actions().emplace_back(Action::Offline);
    EXPECT_EQ("<rule name='r'><offline/><show>away</show></rule>", testling.toXML());
}

TEST(Filter, ComparesByIdentity) {
    Filter testling("same");
    const Filter copy(testling);
    // Equality means the same object, so a copy with the same name and lists is unequal to its
    // source. Content is compared through toXML() instead.
    EXPECT_TRUE(testling == testling);
    EXPECT_FALSE(testling == copy);
    EXPECT_FALSE(Filter("same") == testling);
    EXPECT_EQ(testling.toXML(), copy.toXML());
}

TEST(Filter, CopyIsIndependent) {
    Filter testling("a");
    testling.Actions().emplace_back(Action::Offline);
    // The copy has its own lists. If they were shared, clearing its actions would also take
    // offline out of testling.
    Filter copy(testling);
    copy.setName("b");
    copy.Actions().clear();
    copy.Conditions().emplace_back(Condition::Type, "chat");
    EXPECT_EQ("<rule name='a'><offline/></rule>", testling.toXML());
    EXPECT_EQ("<rule name='b'><type>chat</type></rule>", copy.toXML());
}
