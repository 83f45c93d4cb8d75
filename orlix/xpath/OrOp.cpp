#include <orlix/xpath/OrOp.h>

#include <orlix/xpath/detail/Evaluation.h>

namespace orlix {
namespace XPath {

OrOp::OrOp(Op* left, Op* right) : BinaryOp(OR, "or", left, right) {}

bool OrOp::isValid(Value* v) {
    return detail::keepIf(v->getList(),
                          [this](Element* e) {
        return detail::probe(*left, e, scratch) || detail::probe(*right, e, scratch);
    });
}

}  // namespace XPath
}  // namespace orlix
