#include <orlix/xpath/NotEqualOp.h>

#include <orlix/xpath/detail/Evaluation.h>

namespace orlix {
namespace XPath {

NotEqualOp::NotEqualOp(Op* lhs, Op* rhs) : BinaryOp(NOTEQUAL, "", lhs, rhs) {}

bool NotEqualOp::isValid(Value* v) { return detail::compare(*left, *right, *v, false, scratch); }

}  // namespace XPath
}  // namespace orlix
