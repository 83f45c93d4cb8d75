#include <orlix/xpath/AndOp.h>

namespace orlix {
namespace XPath {

AndOp::AndOp(Op* left, Op* right) : BinaryOp(AND, "and", left, right) {}

bool AndOp::isValid(Value* v) { return left->isValid(v) && right->isValid(v); }

}  // namespace XPath
}  // namespace orlix
