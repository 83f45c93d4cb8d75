/*
 * Checks the query language from text to answer: which operators a text compiles to, which texts
 * are rejected and with what diagnostics, and what a compiled query selects from a stanza. Tables
 * of cases drive the compile, reject and evaluate tests, with operators and results turned into
 * text so that one string comparison covers a whole tree or list. The table of evaluations is used
 * again further down, where one query object answers several stanzas and where check() is held
 * against execute(). Random texts add shapes that no table lists, and the last tests cover depth,
 * starting element and the value an attribute step keeps. Standard error is captured around
 * compiling and evaluating, and each capture has to be ended before the next begins.
 */
#include <orlix/Element.h>
#include <orlix/xpath/AllOp.h>
#include <orlix/xpath/AndOp.h>
#include <orlix/xpath/AttributeOp.h>
#include <orlix/xpath/BinaryOp.h>
#include <orlix/xpath/ContextOp.h>
#include <orlix/xpath/EqualOp.h>
#include <orlix/xpath/FunctionOp.h>
#include <orlix/xpath/NodeOp.h>
#include <orlix/xpath/NotEqualOp.h>
#include <orlix/xpath/OrOp.h>
#include <orlix/xpath/PositionOp.h>
#include <orlix/xpath/Query.h>

#include <support/XML.h>

#include <gtest/gtest.h>

#include "support/CaseName.h"

#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

using orlix::Element;
using orlix::XPath::Op;
using orlix::XPath::Query;
using orlix::XPath::Value;
namespace xp = orlix::XPath;

namespace {

// Needed before the template below: lookup by argument type at instantiation would search the
// namespace of Op, not this unnamed one.
std::string describe(const Op* op);

// Describes any operator with two operands, recursing into both: "a and b" gives "And(Node(a),
// Node(b))". A class that does not fit the type yields a telling text, which then fails the
// comparison instead of crashing the test.
template <class T>
std::string describeOperands(const char* kind, const Op* op) {
    auto* binary = dynamic_cast<const T*>(op);
    if (!binary) return std::string("wrong class for ") + kind;
    return std::string(kind) + "(" + describe(binary->getLeft()) + ", " + describe(binary->getRight()) + ")";
}

// The operator tree as text, checking on the way that each operator's class
// matches its type: Node(/root) for an absolute step, Node(child), All(name),
// Attribute(name), Literal(text), Position(n), Context(condition),
// Equal(left, right), Function(name: arguments), ...
std::string describe(const Op* op) {
    // A missing operand or condition shows up as a word in the text rather than as a null
    // dereference.
    if (!op) return "null";
    if (op->isType(Op::NODE)) {
        auto* node = dynamic_cast<const xp::NodeOp*>(op);
        if (!node) return "wrong class for Node";
        return "Node(" + std::string(node->isAbsolute() ? "/" : "") + node->getValue() + ")";
    }
    if (op->isType(Op::ALL))
        return dynamic_cast<const xp::AllOp*>(op) ? "All(" + op->getValue() + ")" : "wrong class for All";
    if (op->isType(Op::ATTRIBUTE)) {
        auto* attribute = dynamic_cast<const xp::AttributeOp*>(op);
        return attribute ? "Attribute(" + attribute->getName() + ")" : "wrong class for Attribute";
    }
    // A literal is a plain Op, the base class, so a dynamic_cast would accept every operator. Only
    // the exact type tells that no derived class was used.
    if (op->isType(Op::LITERAL))
        return typeid(*op) == typeid(Op) ? "Literal(" + op->getValue() + ")" : "wrong class for Literal";
    if (op->isType(Op::POSITION)) {
        auto* position = dynamic_cast<const xp::PositionOp*>(op);
        return position ? "Position(" + std::to_string(position->getPosition()) + ")" : "wrong class for Position";
    }
    if (op->isType(Op::CONTEXT_CONDITION)) {
        auto* context = dynamic_cast<const xp::ContextOp*>(op);
        return context ? "Context(" + describe(context->getCondition()) + ")" : "wrong class for Context";
    }
    if (op->isType(Op::EQUAL)) return describeOperands<xp::EqualOp>("Equal", op);
    if (op->isType(Op::NOTEQUAL)) return describeOperands<xp::NotEqualOp>("NotEqual", op);
    if (op->isType(Op::AND)) return describeOperands<xp::AndOp>("And", op);
    if (op->isType(Op::OR)) return describeOperands<xp::OrOp>("Or", op);
    if (op->isType(Op::FUNCTION)) {
        auto* function = dynamic_cast<const xp::FunctionOp*>(op);
        if (!function) return "wrong class for Function";
        std::string text = "Function(" + function->getValue();
        // Switches after the first argument, giving "Function(starts-with: Attribute(to),
        // Literal(x))"; without arguments neither separator appears, as in "Function(foo)".
        const char* separator = ": ";
        for (const Op* arg : function->getArgs()) {
            text += separator + describe(arg);
            separator = ", ";
        }
        return text + ")";
    }
    // Reached when none of the type tests above holds, so a new operator type fails its cases here
    // until it gets a branch.
    return "unknown type";
}

// The empty text can stand for "first operator" because the description of an operator is never
// empty. A query without operators gives the empty string.
std::string describe(const Query& query) {
    std::string text;
    for (const Op* op : query.getOps()) text += (text.empty() ? "" : " ; ") + describe(op);
    return text;
}

struct CompileCase {
    const char* text;
    const char* ops;          // describe() of the operators, joined by " ; "
    const char* diagnostics;  // what goes to the standard error stream
};

// GoogleTest finds this by argument lookup, so it must live in the namespace of the struct.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const CompileCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class QueryCompile : public testing::TestWithParam<CompileCase> {};

// Compiles under capture, then compares the operators, the diagnostics and the stored text.
TEST_P(QueryCompile, BuildsTheOperatorsAndWritesTheDiagnostics) {
    const CompileCase& c = GetParam();
    testing::internal::CaptureStderr();
    std::unique_ptr<Query> testling;
    try {
        // The exception is swallowed so that the capture below is ended in either case; a rejected
        // text is then recognised by the pointer that stayed null.
        testling = std::make_unique<Query>(c.text);
    } catch (const Query::Invalid&) {}
    std::string diagnostics = testing::internal::GetCapturedStderr();
    // Has to be an ASSERT, since the next lines dereference the query.
    ASSERT_TRUE(testling) << "rejected";
    EXPECT_EQ(c.ops, describe(*testling));
    EXPECT_EQ(c.diagnostics, diagnostics);
    // The text is kept in full even where the compiler drops part of it: "/a b" compiles to the
    // single step /a but still returns "/a b".
    EXPECT_EQ(c.text, testling->getText());
}

// Several rows fix results one might not expect. "and" and "or" have no precedence and group to
// the right: "@b and @c or @d" is And(b, Or(c, d)). A bracket holding a number from 1 up is a
// position, cut off at 2147483647 for 99999999999, and "2x" still reads as 2, while 0 and -1
// become child names. Text after a blank that is no operator is dropped.
INSTANTIATE_TEST_SUITE_P(
    Language, QueryCompile,
    testing::ValuesIn(std::vector<CompileCase>{
        {"", "", ""},
        {"/message", "Node(/message)", ""},
        {"message", "Node(message)", ""},
        {"/presence/status", "Node(/presence) ; Node(status)", ""},
        {"/a/*", "Node(/a) ; Node(*)", ""},
        {"/a/", "Node(/a)", ""},
        {"/iq[@type='get']", "Node(/iq) ; Context(Equal(Attribute(type), Literal(get)))", ""},
        {"/iq[@type=\"get\"]", "Node(/iq) ; Context(Equal(Attribute(type), Literal(get)))", ""},
        {"/a[@b!='']", "Node(/a) ; Context(NotEqual(Attribute(b), Literal()))", ""},
        {"/message[@type='chat' and @to='x']",
         "Node(/message) ; Context(And(Equal(Attribute(type), Literal(chat)), Equal(Attribute(to), Literal(x))))", ""},
        {"/a[@b and @c or @d]", "Node(/a) ; Context(And(Attribute(b), Or(Attribute(c), Attribute(d))))", ""},
        {"/a[@b or @c and @d]", "Node(/a) ; Context(Or(Attribute(b), And(Attribute(c), Attribute(d))))", ""},
        {"a and b", "And(Node(a), Node(b))", ""},
        {"a or 'x'", "Or(Node(a), Literal(x))", ""},
        {"/a[2]", "Node(/a) ; Position(2)", ""},
        {"/a[0]", "Node(/a) ; Context(Node(0))", ""},
        {"/a[-1]", "Node(/a) ; Context(Node(-1))", ""},
        {"/a[x]", "Node(/a) ; Context(Node(x))", ""},
        {"/a[2x]", "Node(/a) ; Position(2)", ""},
        {"/a[99999999999]", "Node(/a) ; Position(2147483647)", ""},
        {"/a/b[2][@c]", "Node(/a) ; Node(b) ; Position(2) ; Context(Attribute(c))", ""},
        {"/a//b", "Node(/a) ; All(b)", ""},
        {"//a", "All(a)", ""},
        {"//*", "All(*)", ""},
        {"/a/@b", "Node(/a) ; Attribute(b)", ""},
        {"/a@b", "Node(/a) ; Attribute(b)", ""},
        {"/a/@*", "Node(/a) ; Attribute(*)", ""},
        {"/a/@", "Node(/a) ; Attribute()", ""},
        {"/iq/query/@xmlns", "Node(/iq) ; Node(query) ; Attribute(xmlns)", ""},
        {"/a/@b='x'", "Node(/a) ; Equal(Attribute(b), Literal(x))", ""},
        {"/a[starts-with(@to,'x')]", "Node(/a) ; Context(Function(starts-with: Attribute(to), Literal(x)))", ""},
        {"/a[starts-with(name(),'x')]", "Node(/a) ; Context(Function(starts-with: Function(name), Literal(x)))", ""},
        {"/a[not(@b)]", "Node(/a) ; Context(Function(not: Attribute(b)))", ""},
        {"/a[foo()]", "Node(/a) ; Context(Function(foo))", ""},
        {"/a/text()", "Node(/a) ; Function(text)", ""},
        {"/a/text()='x'", "Node(/a) ; Equal(Function(text), Literal(x))", ""},
        {"'x'(@b)", "Function(x: Attribute(b))", ""},
        {"/a b", "Node(/a)", ""},
        {"/a[@b='1' c]", "Node(/a) ; Context(Equal(Attribute(b), Literal(1)))", ""},
        // The stack design: operators before the last one in a condition stay
        // among the top-level operators, and "]" takes whatever is on top.
        {"[foo/bar]", "Node(foo) ; Context(Node(bar))", ""},
        {"/a[b/c]", "Node(/a) ; Node(b) ; Context(Node(c))", ""},
        {"/a[ ]", "Context(Node(/a))", ""},
        {"/a[@b and ]", "Context(And(Node(/a), Attribute(b)))", ""},
        // A prefix splits the name.
        {"/stream:features", "Node(/stream) ; Node(features)", "Unhandled \":\"\n"},
        {"/a::b", "Node(/a) ; Node(b)", "Unhandled \":\"\nUnhandled \":\"\n"},
        {"/a=:'x'", "Equal(Node(/a), Literal(x))", "Unhandled \":\"\n"},
    }),
    test::nameBy(&CompileCase::text));

// An empty diagnostics text means that the query is rejected without a word; the comparison is
// exact, line ends included.
struct RejectCase {
    const char* text;
    const char* diagnostics;
};

void PrintTo(const RejectCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class QueryReject : public testing::TestWithParam<RejectCase> {};

TEST_P(QueryReject, ThrowsInvalidAfterTheDiagnostic) {
    const RejectCase& c = GetParam();
    testing::internal::CaptureStderr();
    // Declares a variable so that the constructor alone is tested; the throw must come from
    // compiling, before any evaluation.
    EXPECT_THROW(Query testling(c.text), Query::Invalid);
    EXPECT_EQ(c.diagnostics, testing::internal::GetCapturedStderr());
}

// The rows tell loud rejections from silent ones. "/a[not(@b and @c)]" reports an invalid
// operation, whereas the same text with "or" throws without output. Diagnostics add up: "/a and :"
// first reports the colon, then the operand that is missing because the colon gave none.
INSTANTIATE_TEST_SUITE_P(Failures, QueryReject,
                         testing::ValuesIn(std::vector<RejectCase>{
                             {"/a[]", "Nothing in the []\n"},
                             {"/a]", "Found ']' but not in context\n"},
                             {"/a[@b", ""},
                             {"/a[", ""},
                             {"/a[f(", ""},
                             {"/a[@b and", ""},
                             {"/a!b", "Badly formed !=\n"},
                             {"/a!", "Badly formed !=\n"},
                             {"/a)", "Found ')' but not in context\n"},
                             {"/a[@b)]", "Found ')' but not in context\n"},
                             {"/a,b", "Found ',' but not in a function\n"},
                             {"/a[@b,@c]", "Found ',' but not in a function\n"},
                             {"/a[f(@b])]", "Found ']' but not in context\n"},
                             {"/a/@b()", "No function name specified!\n\n"},
                             {"/a[2]()", "No function name specified!\n\n"},
                             {"''()", "No function name specified!\n\n"},
                             {"/a[not(@b and @c)]", "Invalid and operation\n"},
                             {"/a[not(@b or @c)]", ""},
                             {"/a and :", "Unhandled \":\"\nInvalid and operation\n"},
                             // Nothing on the stack for the operator to take.
                             {"='x'", ""},
                             {"!='x'", ""},
                             {" and b", ""},
                             {" or b", ""},
                             {"(", ""},
                             {"()", ""},
                             {"[ ]", ""},
                             {"/a[x=text()]", "No function name specified!\n\n"},
                             // No right operand before the end of the text.
                             {"/a=", ""},
                             {"/a!=", ""},
                             {"/a= ", ""},
                             {"/a=:", "Unhandled \":\"\n"},
                             {"/a and", "Invalid and operation\n"},
                             {"/a and ", "Invalid and operation\n"},
                             {"/a or", ""},
                             {"/a[@b or", ""},
                             // Unclosed quotes.
                             {"'abc", ""},
                             {"/a[@b='x]", ""},
                             {"/a[@b=\"x']", ""},
                             // Functions without the arguments they read.
                             {"/a[not()]", ""},
                             {"/a[starts-with(@b)]", ""},
                             {"/a[starts-with()]", ""},
                         }),
                         test::nameBy(&RejectCase::text));

// Each piece is a delimiter, a name or a word the compiler treats specially.
std::string randomQuery(std::mt19937& random) {
    // Quotes and brackets are separate pieces, so most texts are unbalanced, yet sixteen pieces
    // leave room for complete ones: "/a[@b='2']" takes ten.
    static const char* const pieces[] = {"/",   "[",  "]",   "@",    "\"",   "'",           "=",  "!", "(",
                                         ")",   ":",  " ",   ",",    "a",    "b",           "*",  "2", "0",
                                         "and", "or", "not", "text", "name", "starts-with", "foo"};
    // The lower bound of 0 lets the empty text through as well, which compiles to a query without
    // operators.
    std::uniform_int_distribution<int> lengthOf(0, 16);
    std::uniform_int_distribution<std::size_t> pieceOf(0, std::size(pieces) - 1);
    std::string text;
    for (int n = lengthOf(random); n > 0; --n) text += pieces[pieceOf(random)];
    return text;
}

// Only Query::Invalid is expected; any other exception leaves the loop and fails the test.
// Whatever compiles also has to survive check(), execute() and display().
TEST(Query, CompilesOrRejectsRandomTextsAndEvaluatesWhatCompiles) {
    auto stanza = test::parseXML("<a b='2' c=''><b a='x'>t<a/></b>text<a b='0'>2</a><foo/></a>");
    std::mt19937 random(20261222);
    int compiled = 0;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 20000; ++i) {
        std::string text = randomQuery(random);
        try {
            Query testling(text);
            ++compiled;
            testling.check(*stanza);
            // execute() gives the result to the caller, and the unique_ptr frees it. The same
            // query object has already run check() at this point.
            std::unique_ptr<Value> value(testling.execute(stanza.get()));
            for (const Op* op : testling.getOps()) op->display();
        } catch (const Query::Invalid&) {}
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // Guards the test itself: if nearly all texts were rejected, the evaluation part would pass
    // without having tested anything.
    EXPECT_GT(compiled, 1000);
    // The one stanza served all texts, so a change made by any evaluation would show here.
    EXPECT_EQ("<a b='2' c=''><b a='x'>t<a/></b>text<a b='0'>2</a><foo/></a>", stanza->toString());
}

// The elements column also counts when there is no match, because it holds what the failing
// operator left: "/presence" on a message leaves the message, whereas "/a/@x" on an element with
// an empty x leaves nothing.
struct EvaluateCase {
    const char* query;
    const char* xml;
    bool match;
    const char* elements;     // the element list, each serialised, joined by " "
    const char* values;       // the value list joined by "|"
    const char* attribs;      // the attribute map as name=value, joined by " "
    const char* diagnostics;  // what compiling and evaluating write to the standard error stream
};

void PrintTo(const EvaluateCase& c, std::ostream* out) { *out << '"' << c.query << "\" on " << c.xml; }

// Each element is written with its whole subtree, so a nested selected element appears inside its
// ancestor's text and once more by itself.
std::string join(const Value::Elements& elements) {
    std::string text;
    for (const Element* e : elements) text += (text.empty() ? "" : " ") + e->toString();
    return text;
}

std::string join(const Value::Values& values) {
    std::string text;
    // A separate variable, unlike in the other joins, because a value may be empty and the text so
    // far cannot tell whether one was added. Values "hi" and "" give "hi|", a lone "" gives "".
    const char* separator = "";
    for (const std::string& value : values) {
        text += separator + value;
        separator = "|";
    }
    return text;
}

std::string join(const Value::Attribs& attribs) {
    std::string text;
    for (const auto& attrib : attribs) text += (text.empty() ? "" : " ") + attrib.first + "=" + attrib.second;
    return text;
}

class QueryEvaluate : public testing::TestWithParam<EvaluateCase> {};

// Runs execute() and check() on the same query object and stanza. Only execute() hands back lists,
// so these are compared for it alone and the match for both.
TEST_P(QueryEvaluate, AnswersTheMatchAndHandsBackWhatWasSelected) {
    const EvaluateCase& c = GetParam();
    auto stanza = test::parseXML(c.xml);
    // Spans compiling and executing together, which is why the diagnostics column holds the output
    // of both.
    testing::internal::CaptureStderr();
    Query testling(c.query);
    std::unique_ptr<Value> value(testling.execute(stanza.get()));
    std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.match, value->check());
    EXPECT_EQ(c.elements, join(value->getList()));
    EXPECT_EQ(c.values, join(value->getValues()));
    EXPECT_EQ(c.attribs, join(value->getAttribs()));
    EXPECT_EQ(c.diagnostics, diagnostics);

    // check() may write the evaluation's diagnostics a second time; they are caught here and
    // dropped.
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.match, testling.check(*stanza));
    testing::internal::GetCapturedStderr();
    // Compares with the case's own text, so a row's XML has to be written just as toString()
    // writes it: single quotes, and no blank before "/>".
    EXPECT_EQ(c.xml, stanza->toString()) << "evaluation changed the tree";
}

const std::vector<EvaluateCase> evaluateCases{
    {"", "<a/>", true, "<a/>", "", "", ""},
    {"/message", "<message/>", true, "<message/>", "", "", ""},
    {"/presence", "<message/>", false, "<message/>", "", "", ""},
    {"message", "<message/>", false, "<message/>", "", "", ""},
    {"/*", "<a/>", false, "<a/>", "", "", ""},
    {"/stream:features", "<stream:features/>", false, "<stream:features/>", "", "", "Unhandled \":\"\n"},
    {"/message/body", "<message><body>hi</body><subject/><body>yo</body></message>", true,
     "<body>hi</body> <body>yo</body>", "", "", ""},
    {"/message/body", "<message><subject/></message>", false, "<message><subject/></message>", "", "", ""},
    {"/a/*", "<a>text<b/><c/></a>", true, "<b/> <c/>", "", "", ""},
    {"/a/b[2]", "<a><b n='1'/><b n='2'/><b n='3'/></a>", true, "<b n='2'/>", "", "", ""},
    {"/a/b[2]", "<a><b/></a>", false, "<b/>", "", "", ""},
    {"/a/b[@x='1'][2]", "<a><b n='1' x='1'/><b n='2'/><b n='3' x='1'/></a>", true, "<b n='3' x='1'/>", "", "", ""},
    {"/a//c", "<a><b><c n='1'/></b><c n='2'/></a>", true, "<c n='1'/> <c n='2'/>", "", "", ""},
    {"//b", "<a><b n='1'><b n='2'/></b></a>", true, "<b n='1'><b n='2'/></b> <b n='2'/>", "", "", ""},
    {"/a//a", "<a><a/></a>", true, "<a><a/></a> <a/>", "", "", ""},
    // Descendant steps from nested elements list each element once, in the
    // order it was first reached.
    {"//b//c", "<a><b><b><c/></b></b></a>", true, "<c/>", "", "", ""},
    {"//q//i", "<r><q><i n='1'/><q><i n='2'/><q><i n='3'/></q></q><i n='4'/></q><i n='5'/></r>", true,
     "<i n='1'/> <i n='2'/> <i n='3'/> <i n='4'/>", "", "", ""},
    {"//q//q", "<q n='1'><q n='2'><q n='3'/></q></q>", true,
     "<q n='1'><q n='2'><q n='3'/></q></q> <q n='2'><q n='3'/></q> <q n='3'/>", "", "", ""},
    {"//*//*", "<a><b><c/></b><d/></a>", true, "<a><b><c/></b><d/></a> <b><c/></b> <c/> <d/>", "", "", ""},
    {"//q/*//i", "<r><q><i n='1'/><q><i n='2'/></q><i n='3'/></q></r>", true, "<i n='1'/> <i n='2'/> <i n='3'/>", "",
     "", ""},
    {"/a/*//d", "<a><b><d n='1'/></b><c><d n='2'/></c></a>", true, "<d n='1'/> <d n='2'/>", "", "", ""},
    {"//q//i/@n", "<q><q><i n='1'/></q><i n='2'/></q>", true, "<i n='1'/> <i n='2'/>", "1|2", "", ""},
    {"//*", "<a><b/>t<c/></a>", true, "<a><b/>t<c/></a> <b/> <c/>", "", "", ""},
    {"/a//d", "<a><b/></a>", false, "<a><b/></a>", "", "", ""},
    {"/a[b]", "<a><b/><b/></a>", true, "<a><b/><b/></a>", "", "", ""},
    {"/a[b/c]", "<a><b n='1'><c/></b><b n='2'/></a>", true, "<b n='1'><c/></b>", "", "", ""},
    {"/a/@*", "<a x='1' y='2'/>", true, "<a x='1' y='2'/>", "", "x=1 y=2", ""},
    {"/a/*/@*", "<a><b x='1' y='2'/><c/><d x='3'/></a>", true, "<b x='1' y='2'/> <d x='3'/>", "", "x=3 y=2", ""},
    {"/a/@*", "<a/>", false, "", "", "", ""},
    {"/a/@x", "<a x=''/>", false, "", "", "", ""},
    {"/a/b/@x", "<a><b x='1'/><b/><b x='2'/></a>", true, "<b x='1'/> <b x='2'/>", "1|2", "", ""},
    {"/iq/query/@xmlns", "<iq><query xmlns='jabber:iq:roster'/></iq>", true, "<query xmlns='jabber:iq:roster'/>",
     "jabber:iq:roster", "", ""},
    {"/a/@x='1'", "<a x='1'/>", true, "<a x='1'/>", "", "", ""},
    {"/a/@x='1'", "<a/>", false, "<a/>", "", "", ""},
    {"/a/@x='1'", "<a x='2'/>", false, "", "", "", ""},
    {"/a/@x!='1'", "<a x='2'/>", true, "<a x='2'/>", "", "", ""},
    {"/message[@type='chat']", "<message type='chat'/>", true, "<message type='chat'/>", "", "", ""},
    {"/message[@type='chat']", "<message type='Chat'/>", false, "", "", "", ""},
    {"/message[@type='chat']", "<message/>", false, "", "", "", ""},
    {"[foo='bar']", "<x><foo>baz</foo><foo>bar</foo></x>", true, "<x><foo>baz</foo><foo>bar</foo></x>", "", "", ""},
    {"[foo='bar']", "<x><foo>baz</foo></x>", false, "", "", "", ""},
    {"[@type!='error']", "<iq/>", false, "", "", "", ""},
    {"[@type!='error']", "<iq type='get'/>", true, "<iq type='get'/>", "", "", ""},
    {"[@type!='error']", "<iq type='error'/>", false, "", "", "", ""},
    {"/a/*[@x='1']", "<a><b x='1'/><c x='2'/><d/><e x=''/><f x='1'/></a>", true, "<b x='1'/> <f x='1'/>", "", "", ""},
    {"/a/*[@x!='1']", "<a><b x='1'/><c x='2'/><d/><e x=''/><f x='3'/></a>", true, "<c x='2'/> <f x='3'/>", "", "", ""},
    {"/a/*/@x='1'", "<a><b x='2'/><c x='1'/><d/></a>", true, "<b x='2'/> <c x='1'/> <d/>", "", "", ""},
    {"/a/*/@x='1'", "<a><b x='2'/><d/></a>", false, "", "", "", ""},
    {"[not(@type)]", "<iq/>", true, "<iq/>", "", "", ""},
    {"[not(@type)]", "<iq type=''/>", true, "<iq type=''/>", "", "", ""},
    {"[not(@type)]", "<iq type='x'/>", false, "", "", "", ""},
    {"/a[not(b)]", "<a><c/></a>", true, "<a><c/></a>", "", "", ""},
    {"/a[not(b)]", "<a><b/></a>", false, "", "", "", ""},
    {"/a/*[@x or @y]", "<a><b x='1'/><c/><d y='2'/></a>", true, "<b x='1'/> <d y='2'/>", "", "", ""},
    {"/a/*[@x and @y]", "<a><b x='1'/><c x='1' y='2'/></a>", true, "<c x='1' y='2'/>", "", "", ""},
    {"/a[@x='1' and b='t']", "<a x='1'><b>t</b></a>", true, "<a x='1'><b>t</b></a>", "", "", ""},
    {"/a[@x='1' and b='t']", "<a x='1'><b>u</b></a>", false, "", "", "", ""},
    {"/a[starts-with(@to,'abc')]", "<a to='abcdef'/>", true, "<a to='abcdef'/>", "", "", ""},
    {"/a[starts-with(@to,'abc')]", "<a to='xabc'/>", false, "", "", "", ""},
    {"/a[starts-with(@to,'')]", "<a/>", true, "<a/>", "", "", ""},
    {"/a/*[starts-with(name(),'c')]", "<a><b/><cd/><c/></a>", true, "<cd/> <c/>", "", "", ""},
    {"/a/*[name()='c']", "<a><b/><c/></a>", true, "<c/>", "", "", ""},
    {"/a/*[text()='t']", "<a><b>t</b><c>u</c></a>", true, "<b>t</b>", "", "", ""},
    {"/message/body/text()", "<message><body>hi</body><body/></message>", true, "<body>hi</body> <body/>", "hi|", "",
     ""},
    {"/a/*/name()", "<a><b/><c/></a>", true, "<b/> <c/>", "b|c", "", ""},
    {"/a[foo()]", "<a/>", false, "", "", "", "Unknown query function foo()\n"},
    {"/a[starts-with(foo(),'')]", "<a/>", true, "<a/>", "", "",
     "Unknown internal value function funtion_foo_value()\n"},
};

// The later tests loop over the same vector, so a row added for this suite is also run there,
// repeatedly and against check().
INSTANTIATE_TEST_SUITE_P(Queries, QueryEvaluate, testing::ValuesIn(evaluateCases), test::nameBy(&EvaluateCase::query));

// A query keeps what it built in one run for the next, so one query object
// answers every stanza of its cases in turn, forwards and backwards.
TEST(Query, AnswersAlikeRunAfterRunOnDifferentStanzas) {
    std::map<std::string, std::vector<const EvaluateCase*>> byQuery;
    // The pointers stay valid because the table is constant and outlives the test.
    for (const EvaluateCase& c : evaluateCases) byQuery[c.query].push_back(&c);
    for (auto& [text, cases] : byQuery) {
        testing::internal::CaptureStderr();
        Query testling(text);
        std::vector<const EvaluateCase*> order(cases);
        // Three rows run as 1, 2, 3, 3, 2, 1, so each neighbouring pair is met in both orders and
        // the last stanza twice running. For "/a/@x='1'" that means a match after a missing
        // attribute as well as before one.
        order.insert(order.end(), cases.rbegin(), cases.rend());
        for (const EvaluateCase* c : order) {
            SCOPED_TRACE(text + " on " + c->xml);
            auto stanza = test::parseXML(c->xml);
            // check() runs before and after execute(), so something either of them left behind in
            // the operators would change the answer of the other.
            EXPECT_EQ(c->match, testling.check(*stanza));
            std::unique_ptr<Value> value(testling.execute(stanza.get()));
            EXPECT_EQ(c->match, value->check());
            EXPECT_EQ(c->elements, join(value->getList()));
            EXPECT_EQ(c->values, join(value->getValues()));
            EXPECT_EQ(c->attribs, join(value->getAttribs()));
            EXPECT_EQ(c->match, testling.check(*stanza));
        }
        testing::internal::GetCapturedStderr();
    }
}

// What every operator of the tree gives through getValue(), an attribute
// step's value read last among them.
std::string readValues(const Op* op) {
    // Recurses through conditions, operands and arguments in a fixed order, so equal texts mean
    // that corresponding operators hold equal values. The class tests are independent of each
    // other, and an operator that is none of these classes gives just its own value.
    if (!op) return "null";
    std::string text = op->getValue();
    if (auto* context = dynamic_cast<const xp::ContextOp*>(op)) text += "[" + readValues(context->getCondition()) + "]";
    if (auto* binary = dynamic_cast<const xp::BinaryOp*>(op))
        text += "(" + readValues(binary->getLeft()) + ", " + readValues(binary->getRight()) + ")";
    if (auto* function = dynamic_cast<const xp::FunctionOp*>(op))
        for (const Op* arg : function->getArgs()) text += "(" + readValues(arg) + ")";
    return text;
}

// Calls the overload for a single operator on each top-level one; the separator keeps values of
// neighbouring operators from running together.
std::string readValues(const Query& query) {
    std::string text;
    for (const Op* op : query.getOps()) text += readValues(op) + " ; ";
    return text;
}

// check answers the commonest shapes from the tree and skips the root step
// it has tested already; it must say what running every operator says, write
// the same diagnostics and leave each operator as the run leaves it, stanza
// after stanza.
TEST(Query, CheckAnswersAndLeavesTheOperatorsAsExecuteDoes) {
    // Written by hand around the shapes that check() may answer early, each beside a near miss:
    // another operator, an empty literal, a second condition or a further step.
    std::vector<std::string> texts = {
        "/message",
        "/message/body",
        "/message/*",
        "/message/x",
        "/message[@type='chat']",
        "/message[@type='chat']/body",
        "/message[@type='chat']/*",
        "/message[@type!='chat']",
        "/message[@type!='chat']/body",
        "/message[@type='']",
        "/message[@type='']/body",
        "/*",
        "/*[@type='chat']",
        "/*/body",
        "/message[@*='chat']",
        "/message[@type='chat'][@to='me']",
        "/message[@type='chat']/body/x",
        "/message[@type=@to]",
        "/message[@type]",
        "/message[body='hi']",
        "/message/body[@x='1']",
        "/presence[@type='unavailable']",
        "/iq[@type='get']/query",
    };
    for (const EvaluateCase& c : evaluateCases) texts.push_back(c.query);
    std::mt19937 random(16);
    testing::internal::CaptureStderr();
    // Fills up to 2000 texts, counting those from the two tables. Each candidate is compiled once
    // just to sort out the invalid ones, because the constructors further down are not guarded.
    while (texts.size() < 2000) {
        std::string text = randomQuery(random);
        try {
            Query compiles(text);
            texts.push_back(text);
        } catch (const Query::Invalid&) {}
    }
    testing::internal::GetCapturedStderr();

    // Parsed once and reused for all texts, so both query objects see the very same elements.
    std::vector<std::unique_ptr<Element>> stanzas;
    for (const char* xml : {"<message type='chat' to='me'><body>hi</body></message>", "<message type='groupchat'/>",
                            "<message type=''><body x='1'>hi</body><x/></message>", "<message>text</message>",
                            "<message type='chat'>text<x/></message>", "<presence type='unavailable'/>",
                            "<iq type='get'><query/></iq>", "<a b='2' c=''><b a='x'>t<a/></b>text<a b='0'>2</a></a>",
                            "<message type='chat' to='chat'><body><x/></body></message>"})
        stanzas.push_back(test::parseXML(xml));
    // What each stanza in turn, twice over, gives: the match and the values.
    auto answers = [&stanzas](Query& testling, auto matches) {
        // Two passes over nine stanzas give eighteen entries, each the match as 0 or 1 followed by
        // the operators' values right after that run. The second pass starts from the state that
        // the last stanza left.
        std::vector<std::string> seen;
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& stanza : stanzas)
                seen.push_back(std::to_string(matches(testling, *stanza)) + " " + readValues(testling));
        return seen;
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        testing::internal::CaptureStderr();
        // Separate objects, because a shared one would carry values from one way of running into
        // the other and could hide a difference.
        Query checked(text), executed(text);
        testing::internal::GetCapturedStderr();
        // Starts a new capture so that compile diagnostics, equal for both objects anyway, stay
        // out of the comparison of what the runs write.
        testing::internal::CaptureStderr();
        std::vector<std::string> byCheck = answers(checked, [](Query& q, Element& e) { return q.check(e); });
        std::string checkWrote = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        // Wraps the result for the length of the expression, so it is freed as soon as check() has
        // been read.
        std::vector<std::string> byExecute =
            answers(executed, [](Query& q, Element& e) { return std::unique_ptr<Value>(q.execute(&e))->check(); });
        std::string executeWrote = testing::internal::GetCapturedStderr();
        // Compares the answers stanza by stanza, including the values operators hold after a
        // failed match.
        EXPECT_EQ(byExecute, byCheck);
        EXPECT_EQ(executeWrote, checkWrote);
    }
}

// A call per level would need 200000 nested frames here and could exhaust the stack. Taking the
// tree apart at the end of the test meets the same depth.
TEST(Query, WalksDescendantsOfAVeryDeepStanzaWithoutRecursion) {
    const int depth = 200000;
    Element root("a", nullptr);
    Element* e = &root;
    // addElement() returns the new child, so each round goes one level deeper and the final "name"
    // lies below every x.
    for (int i = 0; i < depth; ++i) e = e->addElement("x", nullptr);
    e->addElement("name", nullptr);

    Query testling("//name");
    EXPECT_TRUE(testling.check(root));
    // The temporary query is gone after this statement, while the result is read below: a Value
    // must not depend on the query that made it.
    std::unique_ptr<Value> all(Query("//x").execute(&root));
    EXPECT_TRUE(all->check());
    // Every x has to be listed once; the root is an a and the innermost element a name, so neither
    // counts.
    EXPECT_EQ(static_cast<std::size_t>(depth), all->getList().size());
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Conditions, calls and operands nest operators; each kind, deep but within
// bounds, compiles and evaluates, and far too deep is rejected, not a crash.
TEST(Query, BoundsTheNestingOfOperators) {
    // text() builds the query for a given number of levels, and matches is the answer expected at
    // 400 levels on the stanza below. Lambdas without captures convert to the plain function
    // pointer.
    struct Shape {
        const char* name;
        std::string (*text)(int levels);
        bool matches;
    };
    // With two levels the shapes read "/a[[b]]", "/a[not(not(@y))]", "/a/@x='1'='1'" and "/a[@x or
    // @y or @y or b]". The answer for calls depends on the 400 being even: the negations cancel
    // out and leave "@y", which the stanza has; an odd number would turn it round. The comparisons
    // fail because the stanza has no x.
    const Shape shapes[] = {
        {"conditions", [](int n) { return "/a" + repeated("[", n) + "b" + repeated("]", n); }, true},
        {"calls", [](int n) { return "/a[" + repeated("not(", n) + "@y" + repeated(")", n) + "]"; }, true},
        {"comparisons", [](int n) { return "/a/@x" + repeated("='1'", n); }, false},
        {"or in a condition", [](int n) { return "/a[@x" + repeated(" or @y", n) + " or b]"; }, true},
    };
    auto stanza = test::parseXML("<a y='2'><b/></a>");
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // Compiles outside any EXPECT_THROW, so a limit below 400 levels makes the exception fail
        // the test.
        Query deep(shape.text(400));
        EXPECT_EQ(shape.matches, deep.check(*stanza));
        // The limit has to show as Query::Invalid from the constructor; running out of stack would
        // end the whole test program.
        EXPECT_THROW(Query(shape.text(100000)), Query::Invalid);
    }
    // Here nothing is ever closed, so the nesting has to be stopped while the brackets are still
    // being opened.
    EXPECT_THROW(Query(repeated("[", 100000)), Query::Invalid);
}

// The value is empty before the first run and "2" afterwards, from the second b. So check() may
// not stop at the first b, although that one already settles the match.
TEST(Query, AttributeStepKeepsTheValueItReadLast) {
    auto stanza = test::parseXML("<a><b x='1'/><b x='2'/></a>");
    Query testling("/a/b/@x");
    // The operator belongs to the query; the pointer is good for as long as testling lives.
    const Op* attribute = testling.getOps().back();
    EXPECT_EQ("", attribute->getValue());
    EXPECT_TRUE(testling.check(*stanza));
    EXPECT_EQ("2", attribute->getValue());
}

// The leading slash stands for the element passed in, not for the top of its tree: "/b/c" matches
// from b although b has a parent.
TEST(Query, ExecuteStartsFromTheGivenElement) {
    auto stanza = test::parseXML("<a><b><c/></b></a>");
    Element* b = stanza->findElement("b");
    std::unique_ptr<Value> value(Query("/b/c").execute(b));
    EXPECT_TRUE(value->check());
    EXPECT_EQ(b->findElement("c"), value->getElem());
}

// Asked as expectations, so a Query that became copyable would show up as a failed test and not as
// a compile error.
TEST(Query, IsNotCopyable) {
    EXPECT_FALSE(std::is_copy_constructible_v<Query>);
    EXPECT_FALSE(std::is_copy_assignable_v<Query>);
}

}  // namespace
