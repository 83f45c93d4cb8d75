/*
 * Uses EqualOp's comparison with the flag turned round; it is no plain negation, as a failing
 * operand fails both.
 */
#include <orlix/xpath/NotEqualOp.h>

#include <orlix/xpath/detail/Evaluation.h>

namespace orlix {
namespace XPath {

NotEqualOp::NotEqualOp(Op* left, Op* right) : BinaryOp(NOTEQUAL, "", left, right) {}

bool NotEqualOp::isValid(Value* v) { return detail::compare(*left, *right, *v, false, scratch); }

}  // namespace XPath
}  // namespace orlix
