/*
 * Checks that function operators fail when arguments are missing, and which string they give for
 * an element.
 */
#include <orlix/Element.h>
#include <orlix/xpath/FunctionOp.h>
#include <orlix/xpath/Value.h>

#include <gtest/gtest.h>

using orlix::Element;
using orlix::XPath::Op;
using orlix::XPath::Value;
namespace xp = orlix::XPath;

namespace {

TEST(FunctionOp, FailsWithoutTheArgumentsItReads) {
    Element e("a", nullptr);
    xp::FunctionOp notWithout("not");
    Value v1(&e);
    EXPECT_FALSE(notWithout.isValid(&v1));
    xp::FunctionOp startsWithOne("starts-with");
    // One argument, where starts-with reads two.
    startsWithOne.addArg(new Op(Op::LITERAL, ""));
    Value v2(&e);
    EXPECT_FALSE(startsWithOne.isValid(&v2));
}

TEST(FunctionOp, GivesTheTextOrNameOfAnElement) {
    Element e("a", nullptr);
    e.addCDATA("t", 1, false);
    EXPECT_EQ("t", xp::FunctionOp("text").calcStr(&e));
    EXPECT_EQ("a", xp::FunctionOp("name").calcStr(&e));
    // An unknown name gives an empty string and a message, which is compared to the letter,
    // spelling included.
    testing::internal::CaptureStderr();
    EXPECT_EQ("", xp::FunctionOp("foo").calcStr(&e));
    EXPECT_EQ("Unknown internal value function funtion_foo_value()\n", testing::internal::GetCapturedStderr());
}

}  // namespace
