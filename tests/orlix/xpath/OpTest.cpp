/*
 * Checks what the query operators share, whatever they select: the line display() prints, the type
 * and value they report, whether they can be copied, and who deletes their operands. Operators
 * with operands own them and are not copyable, while plain steps copy freely. A small counting
 * operand makes the ownership visible.
 */
#include <orlix/Element.h>
#include <orlix/xpath/AllOp.h>
#include <orlix/xpath/AndOp.h>
#include <orlix/xpath/AttributeOp.h>
#include <orlix/xpath/ContextOp.h>
#include <orlix/xpath/EqualOp.h>
#include <orlix/xpath/FunctionOp.h>
#include <orlix/xpath/NodeOp.h>
#include <orlix/xpath/NotEqualOp.h>
#include <orlix/xpath/Op.h>
#include <orlix/xpath/OrOp.h>
#include <orlix/xpath/PositionOp.h>
#include <orlix/xpath/Value.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using orlix::Element;
using orlix::XPath::Op;
using orlix::XPath::Value;
namespace xp = orlix::XPath;

namespace {

// The result must go to an operator or a smart pointer, which then deletes it.
Op* literal(const char* text) { return new Op(Op::LITERAL, text); }

TEST(Op, DisplayWritesTheTypeTextAndTheValue) {
    // All, And and Or have types of their own, yet display() prints UNKNOWN for them, just as it
    // does for the numbers 42 and -1.
    std::vector<std::pair<std::unique_ptr<Op>, const char*>> cases;
    cases.emplace_back(new xp::NodeOp("body", false), "OP: type(NODE) value(body)\n");
    cases.emplace_back(new xp::AllOp("b"), "OP: type(UNKNOWN) value(b)\n");
    cases.emplace_back(new xp::AttributeOp("type"), "OP: type(ATTRIBUTE) value(type)\n");
    cases.emplace_back(new xp::ContextOp(literal("x")), "OP: type(CONTEXT_CONDITION) value()\n");
    cases.emplace_back(literal("get"), "OP: type(LITERAL) value(get)\n");
    cases.emplace_back(new xp::PositionOp(2), "OP: type(POSITION) value()\n");
    cases.emplace_back(new xp::EqualOp(literal("a"), literal("b")), "OP: type(EQUAL) value()\n");
    cases.emplace_back(new xp::NotEqualOp(literal("a"), literal("b")), "OP: type(NOTEQUAL) value()\n");
    cases.emplace_back(new xp::AndOp(literal("a"), literal("b")), "OP: type(UNKNOWN) value(and)\n");
    cases.emplace_back(new xp::OrOp(literal("a"), literal("b")), "OP: type(UNKNOWN) value(or)\n");
    cases.emplace_back(new xp::FunctionOp("text"), "OP: type(FUNCTION) value(text)\n");
    cases.emplace_back(new Op(static_cast<Op::Type>(42), "x"), "OP: type(UNKNOWN) value(x)\n");
    cases.emplace_back(new Op(static_cast<Op::Type>(-1), ""), "OP: type(UNKNOWN) value()\n");
    for (const auto& [testling, expected] : cases) {
        SCOPED_TRACE(expected);
        testing::internal::CaptureStdout();
        testling->display();
        EXPECT_EQ(expected, testing::internal::GetCapturedStdout());
    }
}

// The display test above casts 42 and -1 to this type.
TEST(Op, TypeIsHeldAsAnInt) { EXPECT_TRUE((std::is_same_v<std::underlying_type_t<Op::Type>, int>)); }

TEST(Op, LiteralHoldsAndLeavesTheValueAlone) {
    Element e("a", nullptr);
    Op testling(Op::LITERAL, "x");
    Value v(&e);
    EXPECT_TRUE(testling.isValid(&v));
    // A literal always holds and must not narrow the list the value started with.
    EXPECT_EQ(Value::Elements{&e}, v.getList());
    EXPECT_EQ("x", testling.calcStr(&e));
    EXPECT_EQ("x", testling.getValue());
    EXPECT_TRUE(testling.isType(Op::LITERAL));
    EXPECT_FALSE(testling.isType(Op::NODE));
}

// These destructors delete the operands, so a copied pointer would be deleted twice.
TEST(Op, OperatorsThatOwnOperandsCannotBeCopied) {
    EXPECT_FALSE(std::is_copy_constructible_v<xp::ContextOp>);
    EXPECT_FALSE(std::is_copy_assignable_v<xp::ContextOp>);
    EXPECT_FALSE(std::is_copy_constructible_v<xp::EqualOp>);
    EXPECT_FALSE(std::is_copy_assignable_v<xp::EqualOp>);
    EXPECT_FALSE(std::is_copy_constructible_v<xp::NotEqualOp>);
    EXPECT_FALSE(std::is_copy_assignable_v<xp::NotEqualOp>);
    EXPECT_FALSE(std::is_copy_constructible_v<xp::AndOp>);
    EXPECT_FALSE(std::is_copy_assignable_v<xp::AndOp>);
    EXPECT_FALSE(std::is_copy_constructible_v<xp::OrOp>);
    EXPECT_FALSE(std::is_copy_assignable_v<xp::OrOp>);
    EXPECT_FALSE(std::is_copy_constructible_v<xp::FunctionOp>);
    EXPECT_FALSE(std::is_copy_assignable_v<xp::FunctionOp>);
}

TEST(Op, StepsCopyTheirTypeAndValue) {
    xp::NodeOp original("body", true);
    xp::NodeOp testling("x", false);
    // The assignment has to carry over the absolute flag as well as the name.
    testling = original;
    EXPECT_TRUE(testling.isType(Op::NODE));
    EXPECT_EQ("body", testling.getValue());
    EXPECT_TRUE(testling.isAbsolute());
}

// Counts the operands alive, to see that owners delete theirs.
struct Counted : Op {
    // Keeps a reference, so the counter must outlive every operand.
    explicit Counted(int& counter) : Op(Op::LITERAL, ""), alive(counter) { ++alive; }
    ~Counted() override { --alive; }
    int& alive;
};

TEST(Op, OwnersDestroyTheirOperands) {
    int alive = 0;
    {
        // The inner scope ends before the last check, so all owners are gone by then.
        xp::ContextOp context(new Counted(alive));
        xp::AndOp both(new Counted(alive), new Counted(alive));
        // A binary operator may lack either side, and its destructor must cope with the null.
        xp::OrOp rightOnly(nullptr, new Counted(alive));
        xp::EqualOp leftOnly(new Counted(alive), nullptr);
        xp::FunctionOp function("f");
        function.addArg(new Counted(alive));
        function.addArg(new Counted(alive));
        // One in the context, two under And, one each under Or and Equal, and two arguments.
        EXPECT_EQ(7, alive);
    }
    EXPECT_EQ(0, alive);
}

}  // namespace
