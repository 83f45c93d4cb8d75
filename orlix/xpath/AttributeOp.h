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
    /// e's attribute of that name, in place; "" when absent.
    const std::string& textAt(Element* e, std::string& buffer) const override;
    /// Named: removes the elements whose attribute is absent or empty and
    /// puts the values of the others into the value list. "*": removes the
    /// elements without attributes and puts all attributes of the others into
    /// the attribute map (a later element's value wins). On success the value
    /// list and the map are both replaced; when no element stays the
    /// operator fails and both keep their earlier content.
    bool isValid(Value* v) override;
    /// The comparison of this named step with a literal text, as EqualOp
    /// (keepEqual) and NotEqualOp make it with the step on their left, but
    /// reading each value in place and gathering nothing: fails and leaves v
    /// alone when no element has the attribute with a non-empty value;
    /// otherwise holds, v unchanged, when an element's value compares as
    /// asked, and fails with v's list emptied when none does. The value read
    /// last is what isValid leaves.
    bool compare(Value& v, const std::string& literal, bool keepEqual);
    /// compare() on e alone, as a condition makes it: whether e has the
    /// attribute with a non-empty value that compares as asked.
    bool holds(const Element& e, const std::string& literal, bool keepEqual);

private:
    const std::string* valueIn(const Element& e) const;
    void remember(const std::string* read);

    std::string current;
    // Where the next run gathers its values; see detail::Refill.
    Value::Values spare;
};

}  // namespace XPath
}  // namespace orlix
