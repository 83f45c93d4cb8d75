/*
 * Runs Presence in both directions with two tables: one parses a received stanza and checks what
 * the getters report, the other builds a stanza from arguments and checks the XML it prints. Type,
 * show and priority are answered from state kept beside the XML element, so the plain tests at the
 * end look at where the two can differ: setters change the state and may append to the element,
 * while direct edits of the element do not reach the state. Out-of-range enum values are fed in as
 * well, to fix what they print.
 */
#include <corvane/Presence.h>

#include <gtest/gtest.h>

#include "support/CaseName.h"

#include <climits>

#include <support/XML.h>

using corvane::Presence;

namespace {

// One received stanza and what each getter must report for it. The priority is a number here
// because the getter returns the parsed value, and status is compared by content with an empty
// string when there is none.
struct ReceivedCase {
    const char* xml;
    Presence::Type type;
    Presence::Show show;
    int priority;
    const char* status;
};

class PresenceReceived : public ::testing::TestWithParam<ReceivedCase> {};

// The values are read by the constructor's parse of the element, and the element itself must come
// out unchanged. So a type the parser does not know, such as 'Subscribe', reads as Unavailable but
// is still printed as it arrived.
TEST_P(PresenceReceived, ReadsTypeShowPriorityAndStatus) {
    const ReceivedCase& c = GetParam();
    auto element = test::parseXML(c.xml);
    Presence testling(*element);
    EXPECT_EQ(c.type, testling.getType());
    EXPECT_EQ(c.show, testling.getShow());
    EXPECT_EQ(c.priority, testling.getPriority());
    EXPECT_EQ(c.status, testling.getStatus());
    EXPECT_EQ(element->toString(), testling.toString());
}

// Matching is case-sensitive: 'Subscribe' is an unknown type and gives Unavailable, and show
// 'Away' gives Invalid. An empty type counts as Available. Unavailable forces priority -1 even
// over an explicit 5. Of several show elements the first wins. Priority is read from the leading
// number, so " -3x" gives -3, "high" gives 0 and 99999999999 stops at INT_MAX. The error text is
// reported as the status only when the status is missing or empty, so "Busy" wins over "Bad".
INSTANTIATE_TEST_SUITE_P(
    Cases, PresenceReceived,
    ::testing::Values(
        ReceivedCase{"<presence/>", Presence::Available, Presence::Online, 0, ""},
        ReceivedCase{"<presence type=''><priority>5</priority></presence>", Presence::Available, Presence::Online, 5,
                     ""},
        ReceivedCase{"<presence type='unavailable'><priority>5</priority></presence>", Presence::Unavailable,
                     Presence::Offline, -1, ""},
        ReceivedCase{"<presence type='probe'/>", Presence::Unavailable, Presence::Offline, -1, ""},
        ReceivedCase{"<presence type='Subscribe'/>", Presence::Unavailable, Presence::Offline, -1, ""},
        ReceivedCase{"<presence type='subscribe'/>", Presence::Subscribe, Presence::Offline, 0, ""},
        ReceivedCase{"<presence type='unsubscribe'/>", Presence::Unsubscribe, Presence::Offline, 0, ""},
        ReceivedCase{"<presence type='subscribed'><show>online</show></presence>", Presence::Subscribed,
                     Presence::Offline, 0, ""},
        ReceivedCase{"<presence type='unsubscribed'><show>xa</show></presence>", Presence::Unsubscribed, Presence::XA,
                     0, ""},
        ReceivedCase{"<presence type='invisible'/>", Presence::Invisible, Presence::Offline, 0, ""},
        ReceivedCase{"<presence><show>away</show></presence>", Presence::Available, Presence::Away, 0, ""},
        ReceivedCase{"<presence><show>online</show></presence>", Presence::Available, Presence::Online, 0, ""},
        ReceivedCase{"<presence><show>offline</show></presence>", Presence::Available, Presence::Invalid, 0, ""},
        ReceivedCase{"<presence><show>Away</show></presence>", Presence::Available, Presence::Invalid, 0, ""},
        ReceivedCase{"<presence><show>chat</show><show>dnd</show></presence>", Presence::Available, Presence::Chat, 0,
                     ""},
        ReceivedCase{"<presence type='unavailable'><show>away</show></presence>", Presence::Unavailable, Presence::Away,
                     -1, ""},
        ReceivedCase{"<presence type='unavailable'><show>online</show></presence>", Presence::Unavailable,
                     Presence::Offline, -1, ""},
        ReceivedCase{"<presence type='error'><show>away</show><error code='404'>Gone</error></presence>",
                     Presence::Error, Presence::Offline, 0, "Gone"},
        ReceivedCase{"<presence><status/><error>Bad</error></presence>", Presence::Available, Presence::Online, 0,
                     "Bad"},
        ReceivedCase{"<presence><status>Busy</status><error>Bad</error></presence>", Presence::Available,
                     Presence::Online, 0, "Busy"},
        ReceivedCase{"<presence><priority> -3x</priority></presence>", Presence::Available, Presence::Online, -3, ""},
        ReceivedCase{"<presence><priority>high</priority></presence>", Presence::Available, Presence::Online, 0, ""},
        ReceivedCase{"<presence><priority>99999999999</priority></presence>", Presence::Available, Presence::Online,
                     INT_MAX, ""}),
    test::nameBy(&ReceivedCase::xml));

// Constructor arguments and the exact XML expected. Unlike in the received cases the priority is
// text, so an empty priority can be told apart from "0".
struct SendCase {
    const char* jid;
    Presence::Type type;
    Presence::Show show;
    const char* status;
    const char* priority;
    const char* xml;
};

class PresenceSent : public ::testing::TestWithParam<SendCase> {};

// Type and show are read back exactly as passed, including values outside their enums, although
// the XML cannot express those.
TEST_P(PresenceSent, WritesOnlyWhatDiffersFromDefaults) {
    const SendCase& c = GetParam();
    Presence testling(c.jid, c.type, c.show, c.status, c.priority);
    EXPECT_EQ(c.xml, testling.toString());
    EXPECT_EQ(c.type, testling.getType());
    EXPECT_EQ(c.show, testling.getShow());
}

// Online, an empty address, an empty status and priority "0" are left out, but an empty priority
// still writes an empty element. The full case fixes the child order as status, show, priority.
// Show Offline is not written either, so the unavailable stanza holds only its status. A type
// outside the enum prints as type='' for both 42 and -1, whereas show 42 writes an empty element
// and show -1 writes none.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresenceSent,
    ::testing::Values(
        SendCase{"", Presence::Available, Presence::Online, "", "0", "<presence/>"},
        SendCase{"", Presence::Available, Presence::Online, "", "", "<presence><priority></priority></presence>"},
        SendCase{"x", Presence::Subscribe, Presence::Away, "hi", "1",
                 "<presence to='x' type='subscribe'><status>hi</status><show>away</show><priority>1</priority>"
                 "</presence>"},
        SendCase{"a@b", Presence::Unavailable, Presence::Offline, "bye", "0",
                 "<presence to='a@b' type='unavailable'><status>bye</status></presence>"},
        SendCase{"", Presence::Invisible, Presence::DND, "", "0",
                 "<presence type='invisible'><show>dnd</show></presence>"},
        SendCase{"", static_cast<Presence::Type>(42), static_cast<Presence::Show>(42), "", "0",
                 "<presence type=''><show></show></presence>"},
        SendCase{"", static_cast<Presence::Type>(-1), static_cast<Presence::Show>(-1), "", "0", "<presence type=''/>"}),
    test::nameBy(&SendCase::xml));

// The text comes from the stored show and not from the XML, so Online and Offline have a text even
// though the constructor writes no show element for them.
TEST(Presence, ShowTextFollowsStoredShow) {
    struct Case {
        Presence::Show show;
        const char* text;
    };
    // 7 and -1 lie outside the named values and must give an empty text, the same as Invalid,
    // rather than read past a table of names.
    for (const Case& c : {Case{Presence::Invalid, ""}, Case{Presence::Offline, "offline"},
                          Case{Presence::Online, "online"}, Case{Presence::Chat, "chat"}, Case{Presence::Away, "away"},
                          Case{Presence::XA, "xa"}, Case{Presence::DND, "dnd"},
                          Case{static_cast<Presence::Show>(7), ""}, Case{static_cast<Presence::Show>(-1), ""}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, Presence("", Presence::Available, c.show, "", "0").getShow_str());
    }
}

// setShow adds a show element on each call instead of replacing the last one, hence two in the
// output. Setting the type to Available updates the stored type but leaves the type attribute as
// it was.
TEST(Presence, SettersAppendAndStoredStateIgnoresLaterEdits) {
    Presence testling(*test::parseXML("<presence type='subscribe'/>"));
    testling.setShow(Presence::Away);
    testling.setShow(Presence::Away);
    testling.setType(Presence::Available);
    EXPECT_EQ("<presence type='subscribe'><show>away</show><show>away</show></presence>", testling.toString());
    EXPECT_EQ(Presence::Available, testling.getType());
    // getBaseElement gives direct access to the element. Changing the attribute there bypasses
    // setType, so getType keeps its earlier answer.
    testling.getBaseElement().putAttrib("type", "unavailable");
    EXPECT_EQ(Presence::Available, testling.getType());
    EXPECT_EQ(Presence::Away, testling.getShow());
}

// A copy carries the stored state with it, and changing the type of the copy must not reach the
// original.
TEST(Presence, CopyKeepsStoredState) {
    Presence original(*test::parseXML("<presence><show>xa</show></presence>"));
    Presence testling(original);
    testling.setType(Presence::Unavailable);
    EXPECT_EQ(Presence::Available, original.getType());
    EXPECT_EQ(Presence::XA, testling.getShow());
    // The stanza names no priority, which reads as 0 while available. Making the copy Unavailable
    // turns it into -1, and the show stays XA.
    EXPECT_EQ(-1, testling.getPriority());
}

}  // namespace
