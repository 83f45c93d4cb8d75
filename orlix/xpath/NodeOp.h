#pragma once

#include <string>

#include <orlix/xpath/Op.h>
#include <orlix/xpath/Value.h>

namespace orlix {
namespace XPath {

/// A step to the child elements of that name ("*" for any child element), or,
/// when absolute, the test of the root element's name.
class CORVANE_API NodeOp : public Op {
public:
    /// A step to the children named name ("*" for any), or with absolute
    /// set the test of the root's name.
    NodeOp(const std::string& name, bool absolute);

    /// The element name the step looks for, "*" for any.
    const std::string& getName() const { return value; }
    /// Whether the step tests the root (the query's leading "/name").
    bool isAbsolute() const { return absolute; }

    /// The text of e itself (its first text child), not of a child of that name.
    std::string calcStr(Element* e) const override;
    /// The text of e itself, in place.
    const std::string& textAt(Element* e, std::string& buffer) const override;
    /// Absolute: whether the first element of the list has exactly this name
    /// ("*" included); the list stays. Otherwise: the list becomes the
    /// matching children of its elements; in a condition (context flag set)
    /// it becomes the elements that have such a child. Fails and leaves the
    /// list alone when nothing matches.
    bool isValid(Value* v) override;

private:
    bool absolute;
    // Where the next run gathers its elements; see detail::Refill.
    Value::Elements spare;
};

}  // namespace XPath
}  // namespace orlix
