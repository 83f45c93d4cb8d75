#pragma once

#include <orlix/xpath/Op.h>

namespace orlix {
namespace XPath {

/// The position "[n]", counted from 1.
class CORVANE_API PositionOp : public Op {
public:
    /// Keeps the element at index, counted from 1.
    explicit PositionOp(int index);

    /// The position as compiled, counted from 1.
    int getPosition() const { return position; }

    /// Keeps only the n-th element of the list (a position below 1 counts as
    /// 1); fails and leaves the list alone when it is shorter.
    bool isValid(Value* v) override;

private:
    int position;
};

}  // namespace XPath
}  // namespace orlix
