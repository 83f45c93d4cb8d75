#pragma once

#include <orlix/xpath/BinaryOp.h>

namespace orlix {
namespace XPath {

/// The comparison "a != b".
class CORVANE_API NotEqualOp : public BinaryOp {
public:
    /// Takes ownership of both operands.
    NotEqualOp(Op* lhs, Op* rhs);

    /// Runs both operands on a copy of the list, then keeps in the copy the
    /// elements at which their texts (calcStr) differ. A comparison tests and
    /// does not narrow: v stays as it was when an element is left and when an
    /// operand fails; only when the texts never differ is v's list emptied.
    bool isValid(Value* v) override;
};

}  // namespace XPath
}  // namespace orlix
