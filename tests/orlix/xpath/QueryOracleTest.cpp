// Queries give what the straightforward evaluation gives: each condition
// asked of each element alone, one element after another, which walks a
// nested element's subtree once for every element around it. That
// evaluation is kept here, built from the same compiled operators, as the
// oracle for queries whose conditions hold descendant steps.
#include <orlix/Element.h>
#include <orlix/xpath/AttributeOp.h>
#include <orlix/xpath/BinaryOp.h>
#include <orlix/xpath/ContextOp.h>
#include <orlix/xpath/FunctionOp.h>
#include <orlix/xpath/Query.h>
#include <orlix/xpath/Value.h>

#include <support/XML.h>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace xp = orlix::XPath;
using orlix::Element;
using xp::Op, xp::Query, xp::Value;

namespace {

// Declared ahead because probe() and compare() call oracleValid(), which calls both of them back
// for nested conditions.
bool oracleValid(Op& op, Value& v);

// Drops the elements for which keep answers false, in place and in list order, asking once per
// element. The result says whether anything is left, so an empty list gives false.
template <class Keep>
bool keepIf(Value::Elements& list, Keep keep) {
    // erase() returns the iterator after the removed entry; advancing the erased one instead would
    // use an invalid iterator.
    for (auto it = list.begin(); it != list.end();) it = keep(*it) ? std::next(it) : list.erase(it);
    return !list.empty();
}

// Asks the condition of one element in a Value of its own. Steps inside the condition may replace
// that list with children or descendants, and the caller's list must not notice; only the yes or
// no comes back.
bool probe(Op& test, Element* e) {
    Value alone(e);
    alone.in_context(true);
    return oracleValid(test, alone);
}

// On the general path the list of v is never narrowed: it stays whole when some pair of texts
// passes and is cleared when none does. If an operand itself fails, the result is false and the
// list is left as it was.
bool compare(Op& left, Op& right, Value& v, bool keepEqual) {
    // The type tests stand before the cast, which is valid only for an attribute step. One for
    // which readsAll() holds takes the general path below.
    if (left.isType(Op::ATTRIBUTE) && right.isType(Op::LITERAL) && !static_cast<xp::AttributeOp&>(left).readsAll()) {
        // The literal's text is asked for at the list's element, so an empty list has to be
        // answered first.
        if (v.getList().empty()) return false;
        std::string unused;
        return static_cast<xp::AttributeOp&>(left).compare(v, right.textAt(v.getElem(), unused), keepEqual);
    }
    Value working(v.getList());
    if (!oracleValid(left, working) || !oracleValid(right, working)) return false;
    std::string leftBuffer, rightBuffer;
    // One test serves both operators: with texts "b" and "c" the inner comparison is false, which
    // equals keepEqual for != and keeps the element, but not for =.
    bool any = keepIf(working.getList(), [&](Element* x) {
        return (left.textAt(x, leftBuffer) == right.textAt(x, rightBuffer)) == keepEqual;
    });
    if (!any) v.getList().clear();
    return any;
}

// The operators that test conditions, element by element; the others run as
// they are.
bool oracleValid(Op& op, Value& v) {
    // Every element is probed alone, so a nested element's subtree is walked again for each listed
    // ancestor. That repetition is what makes this the plain reading to compare with.
    if (op.isType(Op::CONTEXT_CONDITION)) {
        Op& condition = *static_cast<xp::ContextOp&>(op).getCondition();
        return keepIf(v.getList(), [&](Element* e) { return probe(condition, e); });
    }
    // Each side starts afresh from the element, and the right side is asked only where the left
    // one failed.
    if (op.isType(Op::OR)) {
        auto& binary = static_cast<xp::BinaryOp&>(op);
        return keepIf(v.getList(),
                      [&](Element* e) { return probe(*binary.getLeft(), e) || probe(*binary.getRight(), e); });
    }
    // The two sides share v, so the right one starts from what the left one selected. In
    // "//query[//item and group]" the group is looked for among the children of the items, not of
    // the query.
    if (op.isType(Op::AND)) {
        auto& binary = static_cast<xp::BinaryOp&>(op);
        return oracleValid(*binary.getLeft(), v) && oracleValid(*binary.getRight(), v);
    }
    if (op.isType(Op::EQUAL) || op.isType(Op::NOTEQUAL)) {
        auto& binary = static_cast<xp::BinaryOp&>(op);
        return compare(*binary.getLeft(), *binary.getRight(), v, op.isType(Op::EQUAL));
    }
    // Only "not" is handled here, because its argument is a condition that has to be probed too.
    // An empty argument list is answered before the first argument is read.
    if (op.isType(Op::FUNCTION) && op.getValue() == "not") {
        auto& function = static_cast<xp::FunctionOp&>(op);
        if (function.getArgs().empty()) return false;
        return keepIf(v.getList(), [&](Element* e) { return !probe(*function.getArgs()[0], e); });
    }
    return op.isValid(&v);
}

// A query without operators matches and selects the root. The first operator that fails ends the
// run, and the list stays as that operator left it, so the comparison covers the leftovers of a
// failed match as well.
std::unique_ptr<Value> oracleExecute(const Query& query, Element* root) {
    auto value = std::make_unique<Value>(root);
    value->setMatch(true);
    for (Op* op : query.getOps()) {
        if (!oracleValid(*op, *value)) {
            value->setMatch(false);
            break;
        }
    }
    return value;
}

// The address tells apart elements of the same name, so two descriptions agree only if they hold
// the same elements in the same order. Both runs therefore have to use the same tree.
std::string describe(Value& value) {
    std::ostringstream out;
    out << (value.check() ? "match" : "no match") << "; elements:";
    for (Element* e : value.getList()) out << ' ' << e << '=' << e->getName();
    out << "; values:";
    for (const std::string& text : value.getValues()) out << " '" << text << "'";
    out << "; attributes:";
    for (const auto& [name, text] : value.getAttribs()) out << ' ' << name << "='" << text << "'";
    return out.str();
}

// The query's execute() and check() against the oracle's, each on its own
// compiled copy (an attribute step keeps what it read).
void expectAsTheOracle(const std::string& text, Element& root) {
    std::unique_ptr<Query> evaluated, checked, oracle;
    try {
        evaluated = std::make_unique<Query>(text);
        checked = std::make_unique<Query>(text);
        oracle = std::make_unique<Query>(text);
    } catch (const Query::Invalid&) {
        // A text that does not compile has no answer to compare, so it passes without a check.
        return;
    }
    std::unique_ptr<Value> expected = oracleExecute(*oracle, &root);
    std::unique_ptr<Value> got(evaluated->execute(&root));
    ASSERT_EQ(describe(*expected), describe(*got)) << text << "\non " << root.toString();
    ASSERT_EQ(expected->check(), checked->check(root)) << text << "\non " << root.toString();
}

// Silences the compiler's diagnostics for malformed random texts.
class QuietErrors {
public:
    // rdbuf() with an argument installs the new buffer and returns the old one, which is what the
    // destructor puts back.
    QuietErrors() : saved(std::cerr.rdbuf(sink.rdbuf())), savedOut(std::cout.rdbuf(sink.rdbuf())) {}
    // The body runs before the members are destroyed, so neither stream is left pointing at the
    // buffer of a dead sink.
    ~QuietErrors() {
        std::cerr.rdbuf(saved);
        std::cout.rdbuf(savedOut);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    // Has to stay declared before the saved buffers: members are initialised in declaration order,
    // and their initialisers already install this stream's buffer.
    std::ostringstream sink;
    std::streambuf* saved;
    std::streambuf* savedOut;
};

// The name becomes part of the test's name, where only letters, digits and underscores may stand,
// so the query text cannot serve for it.
struct NestedCase {
    const char* name;
    const char* query;
};

class QueryNestedDescendants : public ::testing::TestWithParam<NestedCase> {};

// Elements of one name nest inside each other here; in the first tree three query elements do. A
// descendant step from the outer one thus also reaches what the inner ones reach.
const char* const nestedTrees[] = {
    "<iq><query><item/><query><x/><query a='1'><item>t</item></query></query><item><group/></item></query></iq>",
    "<iq><query><query><query><query/></query><item a='2'/></query></query><b><item/></b></iq>",
    "<r><a><b x='1'><c/></b><a><b><a x='1'/></b></a></a><c><a><c><b/></c></a></c></r>",
    "<r><a>one<a>two<b>three</b></a></a><b><a/><b><a><b x='v'>four</b></a></b></b></r>",
};

TEST_P(QueryNestedDescendants, GivesWhatAskingEachElementAloneGives) {
    for (const char* tree : nestedTrees) {
        auto root = test::parseXML(tree);
        expectAsTheOracle(GetParam().query, *root);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Queries, QueryNestedDescendants,
    ::testing::Values(
        NestedCase{"DescendantStep", "//query[//item]"}, NestedCase{"AnyName", "//*[//b]"},
        NestedCase{"Nested", "//a[//b[//c]]"}, NestedCase{"Negated", "//a[not(//b)]"},
        NestedCase{"Either", "//a[//c or //x]"}, NestedCase{"EitherAfterChild", "//a[c or //b]"},
        NestedCase{"ThenAttribute", "//a[//b and @x]"}, NestedCase{"ThenComparison", "//a[//b and @x='1']"},
        NestedCase{"ThenChild", "//query[//item and group]"},
        NestedCase{"ThenComparisonThenChild", "//a[//b and @x='1' and c]"},
        NestedCase{"ThenComparisonThenDescendants", "//query[//item and @a!='2' and //group]"},
        NestedCase{"TwoDescendantSteps", "//a[//b and //c]"}, NestedCase{"AttributeFirst", "//a[@x and //b]"},
        NestedCase{"ThenPosition", "//a[//b and [2]]"}, NestedCase{"ThenText", "//a[//b and text()='four']"},
        NestedCase{"ComparedDescendants", "//a[//b='b']"}, NestedCase{"TwoComparedDescendantSteps", "//a[//b=//b]"},
        NestedCase{"TwoDescendantStepsNotEqual", "//*[//b!=//c]"},
        NestedCase{"DescendantComparedWithAttribute", "//a[//b!=@x]"},
        NestedCase{"DescendantComparedWithText", "//*[//a=text()]"},
        NestedCase{"DescendantComparedWithChild", "//*[//b!=a]"},
        NestedCase{"ChildComparedWithDescendant", "//*[b=//c]"},
        NestedCase{"ThenPositionThenAttribute", "//*[//b and [2] and @x]"},
        NestedCase{"ThenFirstThenDescendants", "//a[//b and [1] and //c]"},
        NestedCase{"ASlashInAConditionIsAChildStep", "//*[//* and /a and c]"},
        NestedCase{"AttributeComparedWithDescendant", "//a[@x!=//b]"},
        NestedCase{"LiteralComparedWithDescendant", "//*['b'=//b]"},
        NestedCase{"TextComparedWithDescendant", "//*[text()!=//a]"}, NestedCase{"FromTheRoot", "/r//a[//b]/b"},
        NestedCase{"ThenDescendants", "//a[//b]//b[//c]"}, NestedCase{"ConditionInACondition", "//query[[//item]]"},
        NestedCase{"NotOfEither", "//*[not(//item or //c)]"}),
    [](const ::testing::TestParamInfo<NestedCase>& test) { return std::string(test.param.name); });

// Random trees, nesting the same names, and random texts made of the
// query language's pieces; most of them compile.
class RandomQueries {
public:
    explicit RandomQueries(unsigned seed) : random(seed) {}

    // The depth falls by one or two per level and nothing at or below zero gets children, so
    // tree(7) nests at most eight elements. Names come from the first three entries, as "*" is no
    // element name.
    std::string tree(int depth) {
        std::string name = names[pick(3)];
        std::string out = "<" + name;
        if (pick(3) == 0) out += std::string(" x='") + values[pick(3)] + "'";
        if (pick(5) == 0) out += " y='1'";
        out += ">";
        const int children = depth > 0 ? pick(4) : 0;
        for (int i = 0; i < children; ++i) {
            // Skips the first entry, which is empty, so this always adds some text.
            if (pick(4) == 0) out += values[1 + pick(2)];
            out += tree(depth - 1 - pick(2));
        }
        return out + "</" + name + ">";
    }

    std::string query() {
        std::string out;
        const int steps = 1 + pick(3);
        for (int i = 0; i < steps; ++i) {
            out += pick(2) ? "//" : "/";
            out += names[pick(4)];
            if (pick(2)) out += "[" + condition(2) + "]";
        }
        return out;
    }

private:
    // At depth 0 only cases 0 to 5 can be picked, and none of them recurses, nor is anything
    // joined on below. That ends the recursion.
    std::string condition(int depth) {
        std::string atom;
        switch (pick(depth > 0 ? 10 : 6)) {
            case 0:
                atom = names[pick(4)];
                break;
            case 1:
            case 2:
                atom = std::string("//") + names[pick(4)];
                break;
            case 3:
                atom = pick(2) ? "@x" : "@*";
                break;
            case 4:
                atom = std::string("@x='") + values[pick(3)] + "'";
                break;
            case 5:
                atom = std::string(pick(2) ? "//" : "") + names[pick(3)] + (pick(2) ? "=" : "!=") + "'" +
                       values[pick(3)] + "'";
                break;
            case 6:
                atom = "not(" + condition(depth - 1) + ")";
                break;
            case 7:
                atom = "[" + condition(depth - 1) + "]";
                break;
            case 8:
                atom = std::string("//") + names[pick(4)] + "[" + condition(depth - 1) + "]";
                break;
            default:
                atom = pick(3) == 0 ? "[2]" : pick(2) ? "text()='t'" : std::string("/") + names[pick(3)];
                break;
        }
        if (depth > 0 && pick(3) == 0) atom += (pick(2) ? " and " : " or ") + condition(depth - 1);
        return atom;
    }

    // Both bounds are inclusive, so n must be at least 1. The distribution's results depend on the
    // standard library, so the same seed need not give the same trees and queries everywhere.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    std::mt19937 random;
    const char* const names[4] = {"a", "b", "c", "*"};
    const char* const values[3] = {"", "1", "t"};
};

TEST(QueryOracle, RandomQueriesOnRandomTreesGiveWhatAskingEachElementAloneGives) {
    QuietErrors quiet;
    RandomQueries random(20270103);
    for (int t = 0; t < 40; ++t) {
        const std::string tree = random.tree(7);
        auto root = test::parseXML(tree.c_str());
        for (int q = 0; q < 150; ++q) {
            expectAsTheOracle(random.query(), *root);
            // A failed ASSERT only returns from the helper; without this the remaining queries
            // would run on and bury the first mismatch.
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
