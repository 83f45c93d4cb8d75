/*
 * Filters the list through the owned condition, probing each element on scratch so that steps
 * inside the brackets cannot move the outer list.
 */
#include <orlix/xpath/ContextOp.h>

#include <orlix/xpath/detail/Evaluation.h>

namespace orlix {
namespace XPath {

ContextOp::ContextOp(Op* test) : Op(CONTEXT_CONDITION, ""), condition(test) {}

ContextOp::~ContextOp() { delete condition; }

bool ContextOp::isValid(Value* v) {
    return detail::keepIf(
        v->getList(), [this](Element* e) { return detail::probe(*condition, e, scratch); });
}

}  // namespace XPath
}  // namespace orlix
