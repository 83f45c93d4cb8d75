#pragma once

#include <string>
#include <vector>

#include <orlix/xpath/Op.h>
#include <orlix/xpath/Value.h>

namespace orlix {
namespace XPath {

/// The descendant-or-self step "//name" (or "//*").
class CORVANE_API AllOp : public Op {
public:
    /// A step to the elements named name ("*" for every element).
    explicit AllOp(const std::string& name);

    /// The list becomes every element of that name found in the subtrees of
    /// its elements (each element included), in document order; an element
    /// reached from two list entries appears twice. Fails and leaves the list
    /// alone when none is found. Trees of any depth are walked without
    /// recursion.
    bool isValid(Value* v) override;

private:
    // Where the next run gathers its elements; see detail::Refill.
    Value::Elements spare;
    // Received stanzas may nest arbitrarily deep, so the walk keeps its own
    // stack (empty between runs); children go on it last first so that they
    // come off in order.
    std::vector<Element*> pending;
};

}  // namespace XPath
}  // namespace orlix
