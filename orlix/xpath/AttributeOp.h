#pragma once

#include <string>

#include <orlix/xpath/Op.h>
#include <orlix/xpath/Value.h>

namespace orlix {
namespace XPath {

/// The attribute step "@name" (or "@*").
class CORVANE_API AttributeOp : public Op {
public:
    /// A step to the attribute named name ("*" for all of them).
    explicit AttributeOp(const std::string& name);

    /// The attribute's name, "*" for all.
    const std::string& getName() const { return value; }
    /// Whether the step reads all attributes ("@*").
    bool readsAll() const { return value.size() == 1 && value[0] == '*'; }

    /// The attribute value read last by isValid; "" before the first run.
    std::string getValue() const override;
    /// e's attribute of that name; "" when absent.
    std::string calcStr(Element* e) const override;
    /// Named: removes the elements whose attribute is absent or empty and
    /// puts the values of the others into the value list. "*": removes the
    /// elements without attributes and puts all attributes of the others into
    /// the attribute map (a later element's value wins). On success the value
    /// list and the map are both replaced; when no element stays the
    /// operator fails and both keep their earlier content.
    bool isValid(Value* v) override;

private:
    std::string current;
    // Where the next run gathers its values; see detail::Refill.
    Value::Values spare;
};

}  // namespace XPath
}  // namespace orlix
