/*
 * Filters the list element by element, in order; the right operand is probed only where the left
 * one failed.
 */
#include <orlix/xpath/OrOp.h>

#include <orlix/xpath/detail/Evaluation.h>

namespace orlix {
namespace XPath {

OrOp::OrOp(Op* lhs, Op* rhs) : BinaryOp(OR, "or", lhs, rhs) {}

bool OrOp::isValid(Value* v) {
    return detail::keepIf(
        v->getList(),
        [this](Element* e) { return detail::probe(*left, e, scratch) || detail::probe(*right, e, scratch); });
}

}  // namespace XPath
}  // namespace orlix
