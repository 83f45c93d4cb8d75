#pragma once

#include <orlix/xpath/BinaryOp.h>

namespace orlix {
namespace XPath {

/// The disjunction "a or b".
class CORVANE_API OrOp : public BinaryOp {
public:
    /// Takes ownership of both operands.
    OrOp(Op* lhs, Op* rhs);

    /// Keeps each element at which the left operand holds, or else the right
    /// one (each run on that element alone, in context); holds when any
    /// element stays.
    bool isValid(Value* v) override;
};

}  // namespace XPath
}  // namespace orlix
