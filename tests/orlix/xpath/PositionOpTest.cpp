/*
 * Checks the edges of selecting by position.
 */
#include <orlix/Element.h>
#include <orlix/xpath/PositionOp.h>
#include <orlix/xpath/Value.h>

#include <gtest/gtest.h>

using orlix::Element;
using orlix::XPath::Op;
using orlix::XPath::Value;
namespace xp = orlix::XPath;

namespace {

TEST(PositionOp, PositionBelowOneCountsAsOne) {
    Element a("a", nullptr), b("b", nullptr);
    // Positions count from one; zero selects the first element too, and an empty list has none to
    // select.
    xp::PositionOp testling(0);
    Value v(Value::Elements{&a, &b});
    EXPECT_TRUE(testling.isValid(&v));
    EXPECT_EQ(Value::Elements{&a}, v.getList());
    Value empty;
    EXPECT_FALSE(testling.isValid(&empty));
}

}  // namespace
