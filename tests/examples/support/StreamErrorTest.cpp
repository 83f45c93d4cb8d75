#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <orlix/ElementStream.h>

#include "support/StreamError.h"

namespace {

struct StreamErrorCase {
    const char* received;
    const char* condition;
    const char* text;
    const char* reason;
};

TEST(StreamError, ReadsTheConditionAndTheText) {
    for (const StreamErrorCase& c : std::vector<StreamErrorCase>{
             {"<stream:error><host-unknown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
              "<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>This server does not serve other.example</text>"
              "</stream:error>",
              "host-unknown", "This server does not serve other.example",
              "the server ended the stream: host-unknown (This server does not serve other.example)"},
             {"<stream:error><not-authorized xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>",
              "not-authorized", "", "the server ended the stream: not-authorized"},
             {"<stream:error><text>first</text><conflict/></stream:error>", "conflict", "first",
              "the server ended the stream: conflict (first)"},
             {"<stream:error>Disconnected</stream:error>", "", "", "the server ended the stream: no reason given"},
         }) {
        SCOPED_TRACE(c.received);
        std::unique_ptr<orlix::Element> element(orlix::ElementStream::parseAtOnce(c.received));
        std::string condition = "old", text = "old";
        ASSERT_TRUE(example::readStreamError(*element, condition, text));
        EXPECT_EQ(c.condition, condition);
        EXPECT_EQ(c.text, text);
        EXPECT_EQ(c.reason, example::streamErrorReason(condition, text));
    }
}

TEST(StreamError, LeavesEveryOtherElementAlone) {
    for (const char* received : {"<stream:features><auth/></stream:features>",
                                 "<error><host-unknown/></error>", "<message><error/></message>"}) {
        SCOPED_TRACE(received);
        std::unique_ptr<orlix::Element> element(orlix::ElementStream::parseAtOnce(received));
        std::string condition = "old", text = "old";
        EXPECT_FALSE(example::readStreamError(*element, condition, text));
        EXPECT_EQ("old", condition);
        EXPECT_EQ("old", text);
    }
}

}  // namespace
