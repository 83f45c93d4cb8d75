/*
 * Runs both operands on the same value; a failing left one ends the run, leaving its changes in v.
 */
#include <orlix/xpath/AndOp.h>

namespace orlix {
namespace XPath {

AndOp::AndOp(Op* lhs, Op* rhs) : BinaryOp(AND, "and", lhs, rhs) {}

bool AndOp::isValid(Value* v) { return left->isValid(v) && right->isValid(v); }

}  // namespace XPath
}  // namespace orlix
