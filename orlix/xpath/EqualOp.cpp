/*
 * Hands both operands to the comparison shared with NotEqualOp, asking for equal texts; neither
 * may be null.
 */
#include <orlix/xpath/EqualOp.h>

#include <orlix/xpath/detail/Evaluation.h>

namespace orlix {
namespace XPath {

EqualOp::EqualOp(Op* left, Op* right) : BinaryOp(EQUAL, "", left, right) {}

bool EqualOp::isValid(Value* v) { return detail::compare(*left, *right, *v, true, scratch); }

}  // namespace XPath
}  // namespace orlix
