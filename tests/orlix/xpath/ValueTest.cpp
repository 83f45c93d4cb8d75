/*
 * Checks which members of an XPath value each constructor and setter touches, and what the getters
 * return when there is nothing to return. The elements are stack objects declared ahead of the
 * values that point at them, so they outlive those values.
 */
#include <orlix/Element.h>
#include <orlix/xpath/Value.h>

#include <gtest/gtest.h>

using orlix::Element;
using orlix::XPath::Value;

namespace {

TEST(Value, StartsEmptyWithBothFlagsClear) {
    Value testling;
    EXPECT_TRUE(testling.getList().empty());
    EXPECT_TRUE(testling.getValues().empty());
    EXPECT_TRUE(testling.getAttribs().empty());
    EXPECT_EQ(nullptr, testling.getElem());
    EXPECT_EQ("", testling.getValue());
    EXPECT_EQ("", testling.getAttrib("x"));
    EXPECT_FALSE(testling.check());
    EXPECT_FALSE(testling.in_context());
}

TEST(Value, ConstructorsFillOnlyWhatTheyName) {
    Element a("a", nullptr), b("b", nullptr);
    Value::Elements elements{&a, &b};
    Value::Values values{"x", "y"};

    Value one(&a);
    EXPECT_EQ(Value::Elements{&a}, one.getList());
    Value many(elements);
    EXPECT_EQ(elements, many.getList());
    // With several elements held, getElem() gives the first, here &a; on an empty list it gives
    // nullptr.
    EXPECT_EQ(&a, many.getElem());
    Value text(std::string("x"));
    EXPECT_EQ(Value::Values{"x"}, text.getValues());
    Value texts(values);
    EXPECT_EQ("x", texts.getValue());

    // Whichever constructor ran, both flags must still be clear and a missing attribute must read
    // as an empty string.
    for (const Value* v : {&one, &many, &text, &texts}) {
        EXPECT_FALSE(v->check());
        EXPECT_FALSE(v->in_context());
        EXPECT_EQ("", v->getAttrib("x"));
    }
    EXPECT_TRUE(one.getValues().empty());
    EXPECT_TRUE(text.getList().empty());
}

TEST(Value, SettersReplaceTheirMember) {
    Element a("a", nullptr), b("b", nullptr);
    Value testling(Value::Elements{&a, &b});
    // The single-element setter discards both earlier entries, so {a, b} becomes {b} and not {a,
    // b, b}.
    testling.setElems(&b);
    EXPECT_EQ(Value::Elements{&b}, testling.getList());
    Value::Elements elements{&a, &b};
    testling.setElems(elements);
    EXPECT_EQ(elements, testling.getList());
    Value::Values values{"1"};
    testling.setValues(values);
    EXPECT_EQ(values, testling.getValues());
    Value::Attribs attribs{{"x", "1"}};
    testling.setAttribs(attribs);
    EXPECT_EQ("1", testling.getAttrib("x"));
    testling.setMatch(true);
    EXPECT_TRUE(testling.check());
    // Passing an argument stores the flag and returns the new value: false became true here, and
    // the last call returns false although true was stored.
    EXPECT_TRUE(testling.in_context(true));
    EXPECT_TRUE(testling.in_context());
    EXPECT_FALSE(testling.in_context(false));
}

}  // namespace
