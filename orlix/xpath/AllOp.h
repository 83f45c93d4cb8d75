#pragma once

#include <string>
#include <unordered_set>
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
    /// its elements (each element included), subtree after subtree in list
    /// order and each in document order. An element reached from two list
    /// entries (one lies inside the other's subtree) appears once, at the
    /// place it was first reached, and no subtree is walked twice, so the
    /// cost stays linear in the tree however the entries nest. Fails and
    /// leaves the list alone when none is found. Trees of any depth are
    /// walked without recursion.
    bool isValid(Value* v) override;

private:
    // Where the next run gathers its elements; see detail::Refill.
    Value::Elements spare;
    // Received stanzas may nest arbitrarily deep, so the walk keeps its own
    // stack (empty between runs); children go on it last first so that they
    // come off in order.
    std::vector<Element*> pending;
    // The elements walked in this run when the list holds more than one
    // (empty between runs).
    std::unordered_set<const Element*> walked;
};

}  // namespace XPath
}  // namespace orlix
