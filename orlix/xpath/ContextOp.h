#pragma once

#include <orlix/xpath/Op.h>
#include <orlix/xpath/Value.h>

namespace orlix {
namespace XPath {

/// A condition "[expression]".
class CORVANE_API ContextOp : public Op {
public:
    /// Takes ownership of test, the condition, which must not be null for
    /// evaluation.
    explicit ContextOp(Op* test);
    ContextOp(const ContextOp&) = delete;
    ContextOp& operator=(const ContextOp&) = delete;
    /// Deletes the condition.
    ~ContextOp() override;

    /// The expression in the brackets; owned by the operator.
    Op* getCondition() const { return condition; }

    /// Removes each element for which the condition fails when run on that
    /// element alone (in context); holds when any element stays.
    bool isValid(Value* v) override;

private:
    Op* condition;
    // The condition's value for one element, reused from element to element.
    Value scratch;
};

}  // namespace XPath
}  // namespace orlix
