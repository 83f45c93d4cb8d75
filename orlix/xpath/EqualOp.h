#pragma once

#include <orlix/xpath/BinaryOp.h>

namespace orlix {
namespace XPath {

/// The comparison "a = b".
class CORVANE_API EqualOp : public BinaryOp {
public:
    /// Takes ownership of both operands.
    EqualOp(Op* lhs, Op* rhs);

    /// Runs both operands on a copy of the list, then keeps in the copy the
    /// elements at which their texts (calcStr) are equal. A comparison tests and
    /// does not narrow: v stays as it was when an element is left and when an
    /// operand fails; only when the texts are never equal is v's list emptied.
    bool isValid(Value* v) override;
};

}  // namespace XPath
}  // namespace orlix
