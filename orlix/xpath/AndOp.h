#pragma once

#include <orlix/xpath/BinaryOp.h>

namespace orlix {
namespace XPath {

/// The conjunction "a and b".
class CORVANE_API AndOp : public BinaryOp {
public:
    /// Takes ownership of both operands.
    AndOp(Op* lhs, Op* rhs);

    /// Runs the left operand on v and, when it holds, the right one on what
    /// the left one left in v.
    bool isValid(Value* v) override;
};

}  // namespace XPath
}  // namespace orlix
