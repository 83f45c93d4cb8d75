#include <orlix/xpath/ContextOp.h>

#include <orlix/xpath/detail/Conditions.h>

namespace orlix {
namespace XPath {

ContextOp::ContextOp(Op* test) : Op(CONTEXT_CONDITION, ""), condition(test) {}

ContextOp::~ContextOp() { delete condition; }

bool ContextOp::isValid(Value* v) { return detail::keepWhereEach(*condition, v->getList(), scratch); }

}  // namespace XPath
}  // namespace orlix
