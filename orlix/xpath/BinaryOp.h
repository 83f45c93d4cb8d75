#pragma once

#include <string>

#include <orlix/xpath/Op.h>
#include <orlix/xpath/Value.h>

namespace orlix {
namespace XPath {

/// Base of the operators with a left and a right operand, which it owns
/// (either may be null; evaluation needs both).
class CORVANE_API BinaryOp : public Op {
public:
    BinaryOp(const BinaryOp&) = delete;
    BinaryOp& operator=(const BinaryOp&) = delete;
    /// Deletes both operands.
    ~BinaryOp() override;

    ///@{
    /// The left or right operand; owned by the operator, possibly null.
    Op* getLeft() const { return left; }
    Op* getRight() const { return right; }
    ///@}

protected:
    /// Takes ownership of both operands.
    BinaryOp(Type kind, const std::string& text, Op* lhs, Op* rhs);

    /// The left operand, owned; possibly null.
    Op* left;
    /// The right operand, owned; possibly null.
    Op* right;
    /// The value the operands are run on where they must not change the
    /// operator's own; kept between evaluations so that its nodes are reused.
    Value scratch;
};

}  // namespace XPath
}  // namespace orlix
