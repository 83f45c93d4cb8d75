#include <orlix/xpath/Query.h>

#include <iterator>
#include <memory>
#include <utility>

#include <orlix/Element.h>
#include <orlix/xpath/AttributeOp.h>
#include <orlix/xpath/BinaryOp.h>
#include <orlix/xpath/ContextOp.h>
#include <orlix/xpath/NodeOp.h>
#include <orlix/xpath/detail/Evaluation.h>
#include <orlix/xpath/detail/QueryCompiler.h>

namespace orlix {
namespace XPath {

Query::Query(std::string query) : text(std::move(query)), ops(detail::compile(text)) { learnShape(); }

Query::~Query() {
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) delete *it;
}

void Query::learnShape() {
    auto next = ops.cbegin();
    if (next == ops.cend() || !(*next)->isType(Op::NODE)) return;
    auto* root = static_cast<const NodeOp*>(*next++);
    if (!root->isAbsolute()) return;
    rootStep = root;

    Shape found;
    if (next != ops.cend() && (*next)->isType(Op::CONTEXT_CONDITION)) {
        const Op* condition = static_cast<const ContextOp*>(*next++)->getCondition();
        if (!condition || !(condition->isType(Op::EQUAL) || condition->isType(Op::NOTEQUAL))) return;
        auto* comparison = static_cast<const BinaryOp*>(condition);
        Op* left = comparison->getLeft();
        Op* right = comparison->getRight();
        if (!left || !right || !left->isType(Op::ATTRIBUTE) || !right->isType(Op::LITERAL)) return;
        found.attribute = static_cast<AttributeOp*>(left);
        if (found.attribute->readsAll()) return;
        // A literal's text is its own, whatever the element it is asked about.
        std::string unused;
        found.literal = &right->textAt(nullptr, unused);
        found.keepEqual = condition->isType(Op::EQUAL);
    }
    if (next != ops.cend() && (*next)->isType(Op::NODE)) {
        found.child = static_cast<const NodeOp*>(*next++);
        if (found.child->isAbsolute()) return;
    }
    if (next != ops.cend()) return;
    shape = found;
    shaped = true;
}

// What the operators would answer: the condition probes the root alone, and
// a child step holds when any child element has the name ("*": any at all).
bool Query::checkShape(const Element& element) {
    if (shape.attribute && !shape.attribute->holds(element, *shape.literal, shape.keepEqual)) return false;
    if (!shape.child) return true;
    const std::string& name = shape.child->getName();
    const bool anyName = detail::namesAny(name);
    for (const Node* child : element)
        if (child->getType() == Node::ntElement && (anyName || child->getName() == name)) return true;
    return false;
}

bool Query::run(Value& value, Ops::const_iterator from) {
    for (auto it = from; it != ops.cend(); ++it) {
        if (!(*it)->isValid(&value)) {
            value.setMatch(false);
            return false;
        }
    }
    value.setMatch(true);
    return true;
}

const std::string* Query::getRootName() const { return rootStep ? &rootStep->getName() : nullptr; }

Value* Query::execute(Element* root) {
    auto value = std::make_unique<Value>(root);
    run(*value, ops.cbegin());
    return value.release();
}

bool Query::check(const Element& element) {
    // Dispatch asks every query about every stanza, and most are turned away
    // by the root step; that answer needs no Value.
    if (rootStep && element.getName() != rootStep->getName()) return false;
    if (shaped) return checkShape(element);
    // Nor is the element copied: no operator writes to the tree it is given,
    // which makes the cast safe. Operators read only the element list and the
    // context flag (never set here) of a value, so what scratch gathered in
    // earlier runs may stay. The root step held already.
    scratch.setElems(const_cast<Element*>(&element));
    return run(scratch, rootStep ? std::next(ops.cbegin()) : ops.cbegin());
}

}  // namespace XPath
}  // namespace orlix
