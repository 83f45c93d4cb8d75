#pragma once

#include <string>

#include <orlix/xpath/Op.h>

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
    BinaryOp(Type type, const std::string& value, Op* left, Op* right);

    /// The left operand, owned; possibly null.
    Op* left;
    /// The right operand, owned; possibly null.
    Op* right;
};

}  // namespace XPath
}  // namespace orlix
