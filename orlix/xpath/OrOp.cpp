#include <orlix/xpath/OrOp.h>

#include <orlix/xpath/detail/Conditions.h>

namespace orlix {
namespace XPath {

OrOp::OrOp(Op* lhs, Op* rhs) : BinaryOp(OR, "or", lhs, rhs) {}

bool OrOp::isValid(Value* v) { return detail::keepWhereEither(*left, *right, v->getList(), scratch); }

}  // namespace XPath
}  // namespace orlix
