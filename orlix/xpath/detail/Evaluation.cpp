#include <orlix/xpath/detail/Evaluation.h>

#include <string>

#include <orlix/Element.h>
#include <orlix/xpath/AttributeOp.h>

namespace orlix {
namespace XPath {
namespace detail {

const std::string& firstText(const Element& e) {
    static const std::string none;
    for (const Node* child : e)
        if (child->getType() == Node::ntCDATA) return static_cast<const CDATA*>(child)->getText();
    return none;
}

bool probe(Op& test, Element* e, Value& scratch) {
    scratch.setElems(e);
    scratch.in_context(true);
    return test.isValid(&scratch);
}

bool compare(Op& left, Op& right, Value& v, bool keepEqual, Value& working) {
    if (left.isType(Op::ATTRIBUTE) && right.isType(Op::LITERAL) && !static_cast<AttributeOp&>(left).readsAll()) {
        // The common [@name='text']: a literal does not depend on the element,
        // so it is read once, and the attribute step compares in place.
        if (v.getList().empty()) return false;
        std::string unused;
        return static_cast<AttributeOp&>(left).compare(v, right.textAt(v.getElem(), unused), keepEqual);
    }
    // The operands may narrow what they are given (a child step moves to the
    // children), hence the copy.
    working.setElems(v.getList());
    working.in_context(false);
    if (!left.isValid(&working) || !right.isValid(&working)) return false;
    std::string leftBuffer, rightBuffer;
    bool any = keepIf(working.getList(), [&](Element* x) {
        const std::string& leftText = left.textAt(x, leftBuffer);
        return (leftText == right.textAt(x, rightBuffer)) == keepEqual;
    });
    if (!any) v.getList().clear();
    return any;
}

}  // namespace detail
}  // namespace XPath
}  // namespace orlix
