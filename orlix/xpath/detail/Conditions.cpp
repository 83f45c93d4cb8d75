#include <orlix/xpath/detail/Conditions.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>

#include <orlix/Element.h>
#include <orlix/xpath/BinaryOp.h>
#include <orlix/xpath/ContextOp.h>
#include <orlix/xpath/FunctionOp.h>
#include <orlix/xpath/NodeOp.h>
#include <orlix/xpath/PositionOp.h>
#include <orlix/xpath/detail/Evaluation.h>

namespace orlix {
namespace XPath {
namespace detail {

namespace {

using Answers = std::vector<char>;

bool isBinary(const Op& op) {
    return op.isType(Op::AND) || op.isType(Op::OR) || op.isType(Op::EQUAL) || op.isType(Op::NOTEQUAL);
}

const Op* leftOf(const Op& op) { return static_cast<const BinaryOp&>(op).getLeft(); }
const Op* rightOf(const Op& op) { return static_cast<const BinaryOp&>(op).getRight(); }

bool isFunction(const Op& op, const char* name) { return op.isType(Op::FUNCTION) && op.getValue() == name; }

// Functions that fail without a word: an unknown name writes a line each
// time it is asked, so it is asked as often as before.
bool isQuietFunction(const Op& op) {
    return isFunction(op, "text") || isFunction(op, "name") || isFunction(op, "not") || isFunction(op, "starts-with");
}

bool hasDescendantStep(const Op* op) {
    if (!op) return false;
    if (op->isType(Op::ALL)) return true;
    if (op->isType(Op::CONTEXT_CONDITION)) return hasDescendantStep(static_cast<const ContextOp*>(op)->getCondition());
    if (isBinary(*op)) return hasDescendantStep(leftOf(*op)) || hasDescendantStep(rightOf(*op));
    if (op->isType(Op::FUNCTION))
        for (const Op* arg : static_cast<const FunctionOp*>(op)->getArgs())
            if (hasDescendantStep(arg)) return true;
    return false;
}

// Whether the operator, run on an element alone, leaves that element alone
// when it holds: all but the steps that move to other elements.
bool keepsItsElement(const Op* op) {
    if (!op || op->isType(Op::ALL)) return false;
    if (op->isType(Op::AND)) return keepsItsElement(leftOf(*op)) && keepsItsElement(rightOf(*op));
    return true;
}

// Whether the operator treats the elements of a list each on its own: what
// it leaves is what it leaves for each of them alone, put together, and it
// holds when it holds for any. Not so for a position, the root test (which
// reads the first element only), a comparison (which keeps the whole list
// when one element compares) and an unknown function.
bool spreads(const Op* op) {
    if (!op) return false;
    if (op->isType(Op::NODE)) return !static_cast<const NodeOp*>(op)->isAbsolute();
    if (op->isType(Op::FUNCTION)) return isQuietFunction(*op);
    if (op->isType(Op::AND)) return spreads(leftOf(*op)) && spreads(rightOf(*op));
    return op->isType(Op::ALL) || op->isType(Op::ATTRIBUTE) || op->isType(Op::LITERAL) ||
           op->isType(Op::CONTEXT_CONDITION) || op->isType(Op::OR);
}

// Whether the operator holds for a list exactly when it holds for one of
// its elements alone.
bool decidesEach(const Op* op) {
    if (!op) return false;
    if (op->isType(Op::EQUAL) || op->isType(Op::NOTEQUAL)) return spreads(leftOf(*op)) && spreads(rightOf(*op));
    if (op->isType(Op::AND)) return spreads(leftOf(*op)) && decidesEach(rightOf(*op));
    return spreads(op);
}

Answers probeOneByOne(Op& test, const Value::Elements& list, Value& scratch) {
    Answers answers;
    answers.reserve(list.size());
    for (Element* e : list) answers.push_back(probe(test, e, scratch) ? 1 : 0);
    return answers;
}

// The elements of list whose answer is `wanted`, and where they stand in it.
std::pair<Value::Elements, std::vector<std::size_t>> where(const Value::Elements& list, const Answers& answers,
                                                           char wanted) {
    std::pair<Value::Elements, std::vector<std::size_t>> chosen;
    std::size_t i = 0;
    for (Element* e : list) {
        if (answers[i] == wanted) {
            chosen.first.push_back(e);
            chosen.second.push_back(i);
        }
        ++i;
    }
    return chosen;
}

// Walks the subtrees of the listed elements in document order, each element
// once, and works out for each listed element whether its subtree holds an
// element that `own` picks: a listed element met again after its own walk
// is passed over with its subtree, and gives its answer to its parent.
class SubtreeWalk {
public:
    explicit SubtreeWalk(const Value::Elements& list) : starts(list) {
        for (Element* e : list) listed.emplace(e, Entry{});
    }

    // own(e) is asked once for every element walked, in the same order on
    // every run.
    template <class Own>
    void run(Own own) {
        for (auto& entry : listed) entry.second = Entry{};
        pickedSoFar = 0;
        passedOver = false;
        for (Element* start : starts) {
            if (listed[start].done) continue;
            push(start, own);
            while (!frames.empty()) {
                Frame& top = frames.back();
                if (top.next == top.element->end()) {
                    finish();
                    continue;
                }
                Node* child = *top.next++;
                if (child->getType() != Node::ntElement) continue;
                auto* element = static_cast<Element*>(child);
                auto found = listed.find(element);
                if (found != listed.end() && found->second.done) {
                    top.holds = top.holds || found->second.holds;
                    passedOver = true;
                    continue;
                }
                push(element, own);
            }
        }
    }

    // The answers of the listed elements, in list order.
    Answers answers() const {
        Answers out;
        out.reserve(starts.size());
        for (Element* e : starts) out.push_back(listed.at(e).holds ? 1 : 0);
        return out;
    }

    // Whether each listed element's subtree was walked in one piece, in
    // document order: none was walked before one that holds it.
    bool inOnePiece() const { return !passedOver; }
    // Where in the walk the elements that own picked in e's subtree begin
    // and end, counting the picked ones only.
    std::pair<std::size_t, std::size_t> picked(const Element* e) const {
        const Entry& entry = listed.at(e);
        return {entry.from, entry.to};
    }

private:
    struct Entry {
        bool done = false;
        bool holds = false;
        std::size_t from = 0, to = 0;
    };
    struct Frame {
        Element* element;
        Element::iterator next;
        bool holds;
    };

    template <class Own>
    void push(Element* e, Own& own) {
        auto found = listed.find(e);
        if (found != listed.end()) found->second.from = pickedSoFar;
        const bool holds = own(e);
        if (holds) ++pickedSoFar;
        frames.push_back({e, e->begin(), holds});
    }

    void finish() {
        const Frame done = frames.back();
        frames.pop_back();
        auto found = listed.find(done.element);
        if (found != listed.end()) {
            found->second.done = true;
            found->second.holds = done.holds;
            found->second.to = pickedSoFar;
        }
        if (done.holds && !frames.empty()) frames.back().holds = true;
    }

    std::size_t pickedSoFar = 0;
    bool passedOver = false;
    const Value::Elements& starts;
    std::unordered_map<const Element*, Entry> listed;
    std::vector<Frame> frames;
};

// The answers of a descendant step "//name" followed, on the elements it
// finds, by a test, for each element of list alone: whether its subtree
// holds an element of that name for which the test holds. test(found) gives
// the answers for the elements found, in their order (none: the step alone).
template <class Test>
Answers holdsBelowWith(const std::string& name, const Value::Elements& list, Test test) {
    const bool anyName = namesAny(name);
    auto named = [&](const Element* e) { return anyName || e->getName() == name; };
    SubtreeWalk walk(list);
    // First the elements the step finds, in the order of the walk, and the
    // test's answers for them; then the walk again, with those answers.
    Value::Elements found;
    walk.run([&](Element* e) {
        if (named(e)) found.push_back(e);
        return false;
    });
    const Answers holds = test(found);
    std::size_t next = 0;
    walk.run([&](Element* e) { return named(e) && holds[next++] != 0; });
    return walk.answers();
}

// The same with rest, run on each element found alone, as the test.
Answers holdsBelow(const std::string& name, Op* rest, const Value::Elements& list, Value& scratch) {
    if (!rest) {
        SubtreeWalk walk(list);
        walk.run([&](const Element* e) { return namesAny(name) || e->getName() == name; });
        return walk.answers();
    }
    return holdsBelowWith(name, list, [&](const Value::Elements& found) { return probeEach(*rest, found, scratch); });
}

// A comparison whose right operand is a descendant step and whose left one
// treats each element on its own: the left operand moves from each element
// to others, the step finds elements below those, and the left operand's
// text of each is compared with the step's name. None otherwise.
std::optional<Answers> comparedWithBelow(Op& left, Op& right, bool keepEqual, const Value::Elements& list) {
    if (!right.isType(Op::ALL) || hasDescendantStep(&left) || !spreads(&left)) return std::nullopt;
    // Where the left operand leads from each element; starts[k] is the first of element k's.
    Value::Elements moved;
    std::vector<std::size_t> starts;
    Value working;
    for (Element* e : list) {
        starts.push_back(moved.size());
        working.setElems(e);
        working.in_context(false);
        if (left.isValid(&working)) moved.insert(moved.end(), working.getList().begin(), working.getList().end());
    }
    starts.push_back(moved.size());
    std::string leftBuffer, rightBuffer;
    const Answers below = holdsBelowWith(right.getValue(), moved, [&](const Value::Elements& found) {
        Answers answers;
        answers.reserve(found.size());
        for (Element* y : found)
            answers.push_back((left.textAt(y, leftBuffer) == right.textAt(y, rightBuffer)) == keepEqual ? 1 : 0);
        return answers;
    });
    Answers answers(list.size(), 0);
    for (std::size_t k = 0; k < list.size(); ++k)
        for (std::size_t i = starts[k]; i < starts[k + 1] && !answers[k]; ++i) answers[k] = below[i];
    return answers;
}

// A comparison whose left operand is a descendant step: it compares the
// step's text (its name) with what the right operand reads on the elements
// the right operand moves to from those the step finds. Where the right
// operand is another descendant step, only whether it finds anything and
// whether the two names compare matter; where it treats each element on
// its own, each element found is compared alone. None otherwise.
std::optional<Answers> comparedBelow(const BinaryOp& comparison, const Value::Elements& list, Value& scratch) {
    Op* left = comparison.getLeft();
    Op* right = comparison.getRight();
    const bool keepEqual = comparison.isType(Op::EQUAL);
    if (!left || !right) return std::nullopt;
    if (!left->isType(Op::ALL)) return comparedWithBelow(*left, *right, keepEqual, list);
    const std::string& name = left->getValue();
    if (right->isType(Op::ALL)) {
        if ((name == right->getValue()) != keepEqual) return Answers(list.size(), 0);
        return holdsBelow(name, right, list, scratch);
    }
    if (hasDescendantStep(right) || !spreads(right)) return std::nullopt;
    return holdsBelowWith(name, list, [&](const Value::Elements& found) {
        Answers answers;
        answers.reserve(found.size());
        Value working;
        std::string leftBuffer, rightBuffer;
        for (Element* x : found) {
            working.setElems(x);
            working.in_context(false);
            bool any = false;
            if (right->isValid(&working)) {
                for (Element* y : working.getList()) {
                    if ((left->textAt(y, leftBuffer) == right->textAt(y, rightBuffer)) == keepEqual) {
                        any = true;
                        break;
                    }
                }
            }
            answers.push_back(any ? 1 : 0);
        }
        return answers;
    });
}

// "//name" followed by a position "[n]", and then more on the element it
// picks: it needs the elements found in each subtree in document order,
// which the walk gives unless a listed element was walked before one that
// holds it (none then).
std::optional<Answers> pickedBelow(const std::string& name, const PositionOp& position, Op* more,
                                   const Value::Elements& list, Value& scratch) {
    const bool anyName = namesAny(name);
    std::vector<Element*> found;
    SubtreeWalk walk(list);
    walk.run([&](Element* e) {
        if (!anyName && e->getName() != name) return false;
        found.push_back(e);
        return true;
    });
    if (!walk.inOnePiece()) return std::nullopt;
    Answers answers;
    answers.reserve(list.size());
    const auto n = static_cast<std::size_t>(std::max(1, position.getPosition()));
    Value::Elements chosen;
    for (Element* e : list) {
        const auto [from, to] = walk.picked(e);
        const bool enough = to - from >= n;
        answers.push_back(enough ? 1 : 0);
        if (enough) chosen.push_back(found[from + n - 1]);
    }
    if (!more) return answers;
    const Answers moreHolds = probeEach(*more, chosen, scratch);
    std::size_t next = 0;
    for (char& answer : answers)
        if (answer) answer = moreHolds[next++];
    return answers;
}

// A comparison whose operands treat elements each on their own: on a list
// it holds when it holds for one element, and then leaves the list whole.
bool isGate(const Op* op) { return op && (op->isType(Op::EQUAL) || op->isType(Op::NOTEQUAL)) && decidesEach(op); }

// The answers of "//name and rest" where they follow from the subtrees:
// rest decides each element found on its own, or it is such a comparison
// "and" more, which then runs on the same elements. None otherwise.
std::optional<Answers> foundBelow(const std::string& name, Op* rest, const Value::Elements& list, Value& scratch) {
    if (!rest) return std::nullopt;
    if (decidesEach(rest)) return holdsBelow(name, rest, list, scratch);
    if (rest->isType(Op::POSITION))
        return pickedBelow(name, static_cast<const PositionOp&>(*rest), nullptr, list, scratch);
    if (!rest->isType(Op::AND)) return std::nullopt;
    auto& both = static_cast<BinaryOp&>(*rest);
    Op* first = both.getLeft();
    if (first && first->isType(Op::POSITION))
        return pickedBelow(name, static_cast<const PositionOp&>(*first), both.getRight(), list, scratch);
    if (!isGate(first)) return std::nullopt;
    std::optional<Answers> more = foundBelow(name, both.getRight(), list, scratch);
    if (!more) return std::nullopt;
    Answers answers = holdsBelow(name, first, list, scratch);
    for (std::size_t i = 0; i < answers.size(); ++i) answers[i] = answers[i] && (*more)[i] ? 1 : 0;
    return answers;
}

// "or" and an "and" whose left operand stays on its element: the right
// operand is asked where the left one leaves the answer open.
Answers eitherOrBoth(Op& left, Op& right, bool isOr, const Value::Elements& list, Value& scratch) {
    Answers answers = probeEach(left, list, scratch);
    auto [open, at] = where(list, answers, isOr ? 0 : 1);
    const Answers rightAnswers = probeEach(right, open, scratch);
    for (std::size_t i = 0; i < at.size(); ++i) answers[at[i]] = rightAnswers[i];
    return answers;
}

}  // namespace

Answers probeEach(Op& test, const Value::Elements& list, Value& scratch) {
    if (list.size() <= 1 || !hasDescendantStep(&test)) return probeOneByOne(test, list, scratch);

    if (test.isType(Op::CONTEXT_CONDITION))
        return probeEach(*static_cast<ContextOp&>(test).getCondition(), list, scratch);

    if (isFunction(test, "not") && !static_cast<FunctionOp&>(test).getArgs().empty()) {
        Answers answers = probeEach(*static_cast<FunctionOp&>(test).getArgs()[0], list, scratch);
        for (char& answer : answers) answer = answer ? 0 : 1;
        return answers;
    }

    if (test.isType(Op::OR) || test.isType(Op::AND)) {
        auto& binary = static_cast<BinaryOp&>(test);
        Op* left = binary.getLeft();
        Op* right = binary.getRight();
        if (!left || !right) return probeOneByOne(test, list, scratch);
        const bool isOr = test.isType(Op::OR);
        if (isOr || keepsItsElement(left)) return eitherOrBoth(*left, *right, isOr, list, scratch);
        if (left->isType(Op::ALL)) {
            if (std::optional<Answers> answers = foundBelow(left->getValue(), right, list, scratch)) return *answers;
        }
        return probeOneByOne(test, list, scratch);
    }

    if (test.isType(Op::ALL)) return holdsBelow(test.getValue(), nullptr, list, scratch);
    if (test.isType(Op::EQUAL) || test.isType(Op::NOTEQUAL)) {
        if (std::optional<Answers> answers = comparedBelow(static_cast<BinaryOp&>(test), list, scratch))
            return *answers;
    }
    return probeOneByOne(test, list, scratch);
}

namespace {

bool keepAnswered(Value::Elements& list, const Answers& answers, bool negate) {
    std::size_t i = 0;
    return keepIf(list, [&](Element*) { return (answers[i++] != 0) != negate; });
}

}  // namespace

bool keepWhereEach(Op& test, Value::Elements& list, Value& scratch, bool negate) {
    if (list.size() <= 1) return keepIf(list, [&](Element* e) { return probe(test, e, scratch) != negate; });
    return keepAnswered(list, probeEach(test, list, scratch), negate);
}

bool keepWhereEither(Op& left, Op& right, Value::Elements& list, Value& scratch) {
    if (list.size() <= 1)
        return keepIf(list, [&](Element* e) { return probe(left, e, scratch) || probe(right, e, scratch); });
    return keepAnswered(list, eitherOrBoth(left, right, true, list, scratch), false);
}

}  // namespace detail
}  // namespace XPath
}  // namespace orlix
