/*
 * Checks what ErrorCondition reads out of parsed error elements: the condition, the text and the
 * reason to show. The constructor looks only at children in the namespace it is given, while
 * ofStreamError() also accepts errors that lack one, and isStreamError() decides whether an
 * element is a stream error at all. The larger tests walk through tables of XML, with the element
 * added to the failure message.
 */
#include <corvane/ErrorCondition.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <orlix/ElementStream.h>

using corvane::ErrorCondition;

namespace {

// The parser hands over a raw pointer, which the unique_ptr takes ownership of.
std::unique_ptr<orlix::Element> parse(const std::string& text) {
    return std::unique_ptr<orlix::Element>(orlix::ElementStream::parseAtOnce(text.c_str()));
}

TEST(ErrorCondition, ReadsTheConditionAndTextInTheNamespaceGiven) {
    const std::string stanzas = "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'";
    const struct {
        std::string error;
        const char* ns;
        // The name of the first child in the given namespace other than text; later ones are
        // ignored, so conflict followed by forbidden gives "conflict". Empty if there is none.
        const char* condition;
        // Comes from the first text child in that namespace. Character data directly inside the
        // error, such as "old text", is not read.
        const char* text;
        // The text if there is one, otherwise the condition: "Taken" for a conflict with that
        // text, "not-authorized" when only the condition is present.
        const char* reason;
    } cases[] = {
        {"<error type='cancel'><conflict " + stanzas + "/><text " + stanzas + ">Taken</text></error>",
         ErrorCondition::stanzaNamespace, "conflict", "Taken", "Taken"},
        {"<error type='auth'><not-authorized " + stanzas + "/></error>", ErrorCondition::stanzaNamespace,
         "not-authorized", "", "not-authorized"},
        {"<error><text " + stanzas + ">only</text></error>", ErrorCondition::stanzaNamespace, "", "only", "only"},
        {"<error>old text</error>", ErrorCondition::stanzaNamespace, "", "", ""},
        // Children of another namespace, of none, or with a prefix are no condition.
        {"<error><x xmlns='urn:example'/><y/><p:z xmlns:p='urn:ietf:params:xml:ns:xmpp-stanzas'/><forbidden " +
             stanzas + "/></error>",
         ErrorCondition::stanzaNamespace, "forbidden", "", "forbidden"},
        {"<error><conflict " + stanzas + "/><forbidden " + stanzas + "/><text " + stanzas + ">one</text><text " +
             stanzas + ">two</text></error>",
         ErrorCondition::stanzaNamespace, "conflict", "one", "one"},
        // The children of a SASL failure inherit its namespace.
        {"<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/><text xml:lang='en'>Bad</text></failure>",
         ErrorCondition::saslNamespace, "not-authorized", "Bad", "Bad"},
        {"<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><aborted/></failure>", ErrorCondition::stanzaNamespace, "",
         "", ""},
        {"<stream:error><see-other-host xmlns='urn:ietf:params:xml:ns:xmpp-streams'>other.example</see-other-host>"
         "</stream:error>",
         ErrorCondition::streamNamespace, "see-other-host", "", "see-other-host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // The parsed element is destroyed at the end of this statement, so the object must have
        // copied what the checks below read.
        const ErrorCondition testling(*parse(c.error), c.ns);
        EXPECT_EQ(c.condition, testling.getCondition());
        EXPECT_EQ(c.text, testling.getText());
        EXPECT_EQ(c.reason, testling.getReason());
    }
}

TEST(ErrorCondition, DefaultNamesNothing) {
    const ErrorCondition testling;
    EXPECT_EQ("", testling.getCondition());
    EXPECT_EQ("", testling.getText());
    EXPECT_EQ("", testling.getReason());
}

// The prefix "stream" is enough even when it is not declared. Any other prefix, or none, needs the
// streams namespace to be declared, and the local name must be exactly "error".
TEST(ErrorCondition, TellsStreamErrorsFromOtherElements) {
    const struct {
        const char* element;
        bool isStreamError;
    } cases[] = {
        {"<stream:error/>", true},
        {"<error xmlns='http://etherx.jabber.org/streams'/>", true},
        {"<s:error xmlns:s='http://etherx.jabber.org/streams'/>", true},
        {"<s:error/>", false},
        {"<error/>", false},
        {"<error xmlns='jabber:client'/>", false},
        {"<stream:features/>", false},
        {"<stream:errors/>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        EXPECT_EQ(c.isStreamError, ErrorCondition::isStreamError(*parse(c.element)));
    }
}

// Without a condition in the streams namespace, the first child other than text gives the name,
// even if text comes before it. With no child at all, the character data becomes the condition and
// not the text, as with "Disconnected". An empty element leaves both empty.
TEST(ErrorCondition, StreamErrorsOfOldServersAreNamedByTheirFirstChildOrText) {
    const struct {
        const char* error;
        const char* condition;
        const char* text;
    } cases[] = {
        {"<stream:error><host-unknown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/><text "
         "xmlns='urn:ietf:params:xml:ns:xmpp-streams'>No such host</text></stream:error>",
         "host-unknown", "No such host"},
        {"<stream:error><conflict/></stream:error>", "conflict", ""},
        {"<stream:error><text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>Why</text><conflict/></stream:error>",
         "conflict", "Why"},
        {"<stream:error>Disconnected</stream:error>", "Disconnected", ""},
        {"<stream:error/>", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const ErrorCondition testling = ErrorCondition::ofStreamError(*parse(c.error));
        EXPECT_EQ(c.condition, testling.getCondition());
        EXPECT_EQ(c.text, testling.getText());
    }
}

}  // namespace
