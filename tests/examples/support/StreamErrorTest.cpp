/*
 * The table checks how streamErrorReason words the end of a stream: the text follows the condition
 * in parentheses, is left out with its parentheses when empty, and an empty condition becomes "no
 * reason given".
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/StreamError.h"

namespace {

struct StreamErrorCase {
    const char* condition;
    const char* text;
    const char* reason;
};

TEST(StreamError, WordsTheConditionAndTheText) {
    for (const StreamErrorCase& c : std::vector<StreamErrorCase>{
             {"host-unknown", "This server does not serve other.example",
              "the server ended the stream: host-unknown (This server does not serve other.example)"},
             {"not-authorized", "", "the server ended the stream: not-authorized"},
             {"", "", "the server ended the stream: no reason given"},
         }) {
        SCOPED_TRACE(c.condition);
        EXPECT_EQ(c.reason, example::streamErrorReason(c.condition, c.text));
    }
}

}  // namespace
