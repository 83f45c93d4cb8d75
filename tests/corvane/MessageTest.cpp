/*
 * Checks how Message reads, stamps, builds and edits message stanzas, mostly by comparing the
 * serialized tree with the exact XML expected. A received element goes through a constructor that
 * takes type and time from it and adds a delay extension when none gives a time; the sending
 * constructor builds the tree from its arguments and adds no such extension. Attributes in the
 * expected texts stand in alphabetical order, whatever their order in the input. Tests that depend
 * on UTC run under MessageInNewYork, which changes the zone of the whole process and puts it back
 * afterwards.
 */
#include <corvane/Message.h>

#include <gtest/gtest.h>

#include "support/CaseName.h"

#include <cstdlib>
#include <ctime>
#include <iterator>
#include <regex>
#include <string>
#include <utility>

#include <support/XML.h>

using corvane::Message;

namespace {

// Runs a test with local time far from UTC, so that a stamp read or written
// in local time shows up as a wrong time stamp.
class MessageInNewYork : public ::testing::Test {
protected:
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        hadZone = zone != nullptr;
        // The pointer from getenv() leads into the environment, which setenv() may change, so the
        // value is copied before TZ is set.
        if (hadZone) savedZone = zone;
        setenv("TZ", "America/New_York", 1);
        // localtime_r() need not look at TZ again by itself, so tzset() follows every change of
        // the variable.
        tzset();
    }
    void TearDown() override {
        // An empty TZ is not the same as an absent one, so a variable that was not there is
        // removed again instead of being set to an empty string.
        if (hadZone)
            setenv("TZ", savedZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadZone = false;
    std::string savedZone;
};

struct StampCase {
    // Goes into a quoted XML attribute, so tab and line feed are written as character references:
    // the parser would turn the bare characters into spaces.
    const char* stamp;
    long timestamp;
};

// MessageInNewYork already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class MessageDelayStamp : public MessageInNewYork, public ::testing::WithParamInterface<StampCase> {};

TEST_P(MessageDelayStamp, IsReadAsUtcAndAddsNothing) {
    // The stamp sits in an element named delay rather than x, so this also shows that the
    // namespace, not the name, marks the extension.
    auto element = test::parseXML(("<message from='a@b'><body>hi</body><delay xmlns='jabber:x:delay' stamp='" +
                                   std::string(GetParam().stamp) + "'/></message>")
                                      .c_str());
    Message testling(*element);
    EXPECT_EQ(GetParam().timestamp, testling.getDateTime_());
    EXPECT_EQ(element->toString(), testling.toString());
}

// A zone suffix such as "-0500" has no effect on the result. Fields out of range carry over: in
// "2002-3-4T5:6:7" month -3 of 2002 is September 2001 and day -4 of that is 27 August 2001, so
// with the time of day the result is 998888767. Likewise "2002" alone means month 0, day 0, which
// is 30 November 2001.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageDelayStamp,
    ::testing::Values(StampCase{"20020304T05:06:07", 1015218367}, StampCase{"20020304T05:06:07-0500", 1015218367},
                      StampCase{"20021304T00:00:00", 1041638400},  // month 13 is January of the next year
                      StampCase{"20020300T00:00:00", 1014854400},  // day 0 is the last day of February
                      StampCase{"2002", 1007078400},               // missing month and day count as 0
                      // Read as the scan format %4d%2d%2dT%2d:%2d:%2d reads it.
                      StampCase{" 2002 3&#9;4T 5: 6:&#10;7", 1015218367},  // white space before a number is skipped
                      StampCase{"20020304T5:6:7", 1015218367},             // a number ends at its first non-digit
                      StampCase{"+2002+3-4T+5:-6:+7", -55852934400},       // a sign counts towards the width: year 200
                      StampCase{"2002-3-4T5:6:7", 998888767},              // month -3, day -4
                      StampCase{"20020304 05:06:07", 1015200000},          // no T: the time of day stays 0
                      StampCase{"20020304T0506:07", 1015218000},           // no colon: minutes and seconds stay 0
                      StampCase{"x2002", -62169984000},                    // nothing read: the year 0
                      StampCase{"99999999T99:99:99", 253637152839}),
    test::nameBy(&StampCase::stamp));

TEST_F(MessageInNewYork, MissingDelayIsAddedAsUtcAndReadsBackUnchanged) {
    auto element = test::parseXML("<message from='a@b/c'><body>hi</body></message>");
    // The constructor reads the clock at a moment the test cannot know, so readings before and
    // after enclose it.
    std::time_t before = std::time(nullptr);
    Message first(*element);
    std::time_t after = std::time(nullptr);
    EXPECT_GE(first.getDateTime_(), before);
    EXPECT_LE(first.getDateTime_(), after);

    const orlix::Element& root = first.getBaseElement();
    ASSERT_EQ(2, root.size());
    const orlix::Element* delay = first.findX("jabber:x:delay");
    ASSERT_NE(nullptr, delay);
    EXPECT_EQ(root.toString(), "<message from='a@b/c'><body>hi</body><x from='a@b/c' stamp='" +
                                   delay->getAttrib("stamp") + "' xmlns='jabber:x:delay'/></message>");
    EXPECT_TRUE(std::regex_match(delay->getAttrib("stamp"), std::regex("[0-9]{8}T[0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << delay->getAttrib("stamp");

    // The second message takes its time from the stamp the first one wrote. A stamp written in
    // local time but read as UTC would be off by four or five hours here. As the stamp is usable,
    // no further extension is added either.
    Message second(root);
    EXPECT_EQ(first.getDateTime_(), second.getDateTime_());
    EXPECT_EQ(root.toString(), second.toString());
}

TEST(Message, TakingTheTreeOverStampsItAtOnce) {
    orlix::Element element = *test::parseXML("<message from='a@b/c'><body>hi</body></message>");
    // Finding the same node in the message after the move shows that the tree was taken over and
    // not copied.
    const orlix::Node* body = *element.begin();
    Message testling(std::move(element));

    EXPECT_EQ(0, element.size());
    EXPECT_EQ("", element.getName());
    ASSERT_EQ(2, testling.getBaseElement().size());
    EXPECT_EQ(body, *testling.getBaseElement().begin());
    const orlix::Element* delay = testling.findX("jabber:x:delay");
    ASSERT_NE(nullptr, delay);
    EXPECT_EQ("a@b/c", delay->getAttrib("from"));
}

TEST(Message, DelayWithEmptyStampStaysAndGetsSuccessor) {
    Message testling(*test::parseXML("<message><x xmlns='jabber:x:delay' stamp=''/></message>"));
    const orlix::Element& root = testling.getBaseElement();
    ASSERT_EQ(2, root.size());
    // findX() would stop at the first extension, so the children are visited by position. The
    // casts rely on the input: one child was parsed as an element, the other is the added
    // extension. An empty stamp gives no time, unlike the malformed "x2002" above, which reads as
    // the year 0.
    auto kept = static_cast<const orlix::Element*>(*root.begin());
    auto added = static_cast<const orlix::Element*>(*std::next(root.begin()));
    EXPECT_EQ("<x stamp='' xmlns='jabber:x:delay'/>", kept->toString());
    EXPECT_TRUE(added->cmpAttrib("from", ""));
    EXPECT_TRUE(added->cmpAttrib("xmlns", "jabber:x:delay"));
    EXPECT_NE("", added->getAttrib("stamp"));
}

TEST(Message, TypeIsReadExactlyAndAttributeKept) {
    struct Case {
        const char* xml;
        Message::Type type;
    };
    // Only the exact lower-case names are recognized. Anything else reads as Normal while the
    // attribute stays as received, so getType() and the attribute can differ, as for "Chat" and
    // "probe".
    for (const Case& c :
         {Case{"<message/>", Message::Normal}, Case{"<message type=''/>", Message::Normal},
          Case{"<message type='normal'/>", Message::Normal}, Case{"<message type='error'/>", Message::Error},
          Case{"<message type='chat'/>", Message::Chat}, Case{"<message type='groupchat'/>", Message::Groupchat},
          Case{"<message type='headline'/>", Message::Headline}, Case{"<message type='Chat'/>", Message::Normal},
          Case{"<message type='probe'/>", Message::Normal}}) {
        SCOPED_TRACE(c.xml);
        auto element = test::parseXML(c.xml);
        Message testling(*element);
        EXPECT_EQ(c.type, testling.getType());
        EXPECT_EQ(element->getAttribs(), testling.getBaseElement().getAttribs());
    }
}

TEST(Message, SetTypeWritesTextAndStoresValue) {
    struct Case {
        Message::Type type;
        const char* text;
    };
    Message testling("a", "", Message::Chat, false);
    // A value outside the enumeration is stored as given but written as "normal": after setType()
    // with 5, getType() gives 5 and the attribute says normal.
    for (const Case& c :
         {Case{Message::Normal, "normal"}, Case{Message::Error, "error"}, Case{Message::Chat, "chat"},
          Case{Message::Groupchat, "groupchat"}, Case{Message::Headline, "headline"},
          Case{static_cast<Message::Type>(5), "normal"}, Case{static_cast<Message::Type>(-1), "normal"}}) {
        SCOPED_TRACE(c.text);
        testling.setType(c.type);
        EXPECT_EQ(c.type, testling.getType());
        EXPECT_EQ(c.text, testling.getBaseElement().getAttrib("type"));
    }
    EXPECT_EQ(5u, Message::numTypes);
}

TEST(Message, SendingConstructorBuildsToTypeAndBody) {
    struct Case {
        const char* to;
        const char* body;
        Message::Type type;
        bool escaped;
        const char* xml;
    };
    // The last argument tells whether the body is already XML text. If true, "x &amp; y" goes in
    // unchanged; if false, its ampersand is escaped once more. An empty body creates no body
    // element.
    for (const Case& c : {Case{"", "", Message::Normal, false, "<message to='' type='normal'/>"},
                          Case{"a@b", "x &amp; y", Message::Chat, true,
                               "<message to='a@b' type='chat'><body>x &amp; y</body></message>"},
                          Case{"a@b", "x &amp; y", Message::Headline, false,
                               "<message to='a@b' type='headline'><body>x &amp;amp; y</body></message>"}}) {
        SCOPED_TRACE(c.xml);
        std::time_t before = std::time(nullptr);
        Message testling(c.to, c.body, c.type, c.escaped);
        EXPECT_EQ(c.xml, testling.toString());
        // The message has a time of its own although its tree carries no stamp.
        EXPECT_GE(testling.getDateTime_(), before);
    }
}

TEST(Message, TextSettersReplaceFirstChildText) {
    Message testling(*test::parseXML(
        "<message><x xmlns='jabber:x:delay' stamp='20020304T05:06:07'/><body>a<i/>b</body><body>c</body>"
        "<subject/></message>"));
    // Each text node of the first body is replaced separately, so the new text ends up on both
    // sides of the i element, and the second body stays as it was. The subject exists but has no
    // text node to replace, so it stays empty; the missing thread is created with its text, which
    // the next call replaces.
    testling.setBody("&lt;1&gt;", true);
    testling.setSubject("&amp;");
    testling.setThread("&amp;");
    testling.setThread("t2");
    EXPECT_EQ(
        "<message><x stamp='20020304T05:06:07' xmlns='jabber:x:delay'/><body>&lt;1&gt;<i/>&lt;1&gt;</body>"
        "<body>c</body><subject/><thread>t2</thread></message>",
        testling.toString());
    // The body now holds the text twice, but getBody() gives only the first text node, unescaped.
    EXPECT_EQ("<1>", testling.getBody());
    EXPECT_EQ("", testling.getSubject());
    EXPECT_EQ("t2", testling.getThread());

    Message fresh("a", "", Message::Normal, false);
    // Passed as plain text, the body is escaped when stored and unescaped when read, so the same
    // characters come back.
    fresh.setBody("x &amp; y", false);
    fresh.setSubject("s");
    EXPECT_EQ("x &amp; y", fresh.getBody());
    EXPECT_EQ("s", fresh.getSubject());
}

TEST(Message, EventRequestsShareOneExtension) {
    Message testling("a", "hi", Message::Chat, false);
    // The first request creates the event extension; the later ones find it and append their
    // element, so the elements stand in the order of the calls.
    testling.requestDelivered();
    testling.requestComposing();
    testling.requestDisplayed();
    EXPECT_EQ(
        "<message to='a' type='chat'><body>hi</body><x xmlns='jabber:x:event'><delivered/><composing/>"
        "<displayed/></x></message>",
        testling.toString());
}

struct NoticeCase {
    // Points to the const member function that builds the notice, so one test body serves all
    // three.
    Message (Message::*build)() const;
    const char* event;
};

class MessageNotice : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(MessageNotice, AnswersSenderWithTypeThreadAndID) {
    const std::string event = GetParam().event;
    Message received(
        *test::parseXML("<message from='a@b/c' to='me' id='m1' type='chat'><body>hi</body><thread>t1</thread>"
                        "<x xmlns='jabber:x:event'><delivered/></x></message>"));
    // The notice goes back to the sender and keeps type and thread, but drops the body and the
    // sender's own event request. The id of the received message becomes an element inside the
    // extension, not an attribute of the notice.
    EXPECT_EQ("<message to='a@b/c' type='chat'><thread>t1</thread><x xmlns='jabber:x:event'><" + event +
                  "/><id>m1</id></x></message>",
              (received.*GetParam().build)().toString());

    // Without a thread the notice has no thread element, but a missing id still gives an empty id
    // element.
    Message bare(*test::parseXML("<message/>"));
    EXPECT_EQ("<message to='' type='normal'><x xmlns='jabber:x:event'><" + event + "/><id></id></x></message>",
              (bare.*GetParam().build)().toString());
}

INSTANTIATE_TEST_SUITE_P(Events, MessageNotice,
                         ::testing::Values(NoticeCase{&Message::delivered, "delivered"},
                                           NoticeCase{&Message::displayed, "displayed"},
                                           NoticeCase{&Message::composing, "composing"}),
                         test::nameBy(&NoticeCase::event));

TEST(Message, ReplyCarriesBodyAndThreadOnly) {
    Message received(*test::parseXML(
        "<message from='a@b/c' id='m1' type='groupchat'><subject>s</subject><thread>t1</thread></message>"));
    // The reply text is taken as plain text, so its ampersand is escaped again. Subject and id of
    // the received message are not carried over.
    EXPECT_EQ("<message to='a@b/c' type='groupchat'><body>ok &amp;amp;</body><thread>t1</thread></message>",
              received.replyTo("ok &amp;").toString());
    // An empty reply still gets a body element, unlike an empty body given to the sending
    // constructor.
    Message plain(*test::parseXML("<message from='x'/>"));
    EXPECT_EQ("<message to='x' type='normal'><body></body></message>", plain.replyTo("").toString());
}

TEST(Message, DateTimeIsLocalAndUsesClassFormatWhenEmpty) {
    Message testling(*test::parseXML("<message><x xmlns='jabber:x:delay' stamp='20020304T05:06:07'/></message>"));
    std::time_t when = testling.getDateTime_();
    // The zone is whatever the machine uses, so the expected text is worked out with the same
    // local time functions instead of being fixed.
    std::tm local;
    ASSERT_NE(nullptr, localtime_r(&when, &local));
    char expected[32];
    ASSERT_NE(0u, std::strftime(expected, sizeof expected, "%Y %H", &local));
    EXPECT_EQ(expected, testling.getDateTime("%Y %H"));

    EXPECT_EQ("%c", Message::getDateTimeFormat());
    // The format is shared by all messages. It is set back before the result is checked, so that
    // later tests find "%c" again.
    Message::setDateTimeFormat("%Y");
    std::string year = testling.getDateTime("");
    Message::setDateTimeFormat("%c");
    EXPECT_EQ(std::to_string(local.tm_year + 1900), year);

    // The longest result is 1023 characters. One more gives an empty string, not a shortened text.
    EXPECT_EQ("", testling.getDateTime(std::string(1024, 'x')));
    EXPECT_EQ(std::string(1023, 'x'), testling.getDateTime(std::string(1023, 'x')));
}

TEST(Message, CopyKeepsTypeAndTimeStamp) {
    Message original(
        *test::parseXML("<message type='chat'><x xmlns='jabber:x:delay' stamp='20020304T05:06:07'/></message>"));
    Message testling(original);
    // The changed copy must leave both the stored type and the tree of the original alone; the
    // assignment below then has to bring the type back.
    testling.setType(Message::Error);
    EXPECT_EQ(Message::Chat, original.getType());
    EXPECT_EQ("chat", original.getBaseElement().getAttrib("type"));
    EXPECT_EQ(1015218367, testling.getDateTime_());
    testling = original;
    EXPECT_EQ(Message::Chat, testling.getType());
}

}  // namespace
