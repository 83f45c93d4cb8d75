#include <orlix/xpath/detail/Evaluation.h>

#include <string>

#include <orlix/xpath/AttributeOp.h>

namespace orlix {
namespace XPath {
namespace detail {

bool probe(Op& test, Element* e, Value& scratch) {
    scratch.setElems(e);
    scratch.in_context(true);
    return test.isValid(&scratch);
}

bool compare(Op& left, Op& right, Value& v, bool keepEqual, Value& working) {
    // The operands may narrow what they are given (a child step moves to the
    // children), hence the copy.
    working.setElems(v.getList());
    working.in_context(false);
    if (!left.isValid(&working) || !right.isValid(&working)) return false;
    bool any;
    if (left.isType(Op::ATTRIBUTE) && !static_cast<AttributeOp&>(left).readsAll() && right.isType(Op::LITERAL)) {
        // The common [@name='text']: a named attribute step leaves the value
        // it read for each element it kept beside it, in order, and a literal
        // neither changes the value nor depends on the element.
        const std::string literal = right.calcStr(working.getElem());
        auto read = working.getValues().cbegin();
        any = keepIf(working.getList(), [&](Element*) { return (*read++ == literal) == keepEqual; });
    } else {
        any = keepIf(working.getList(), [&](Element* x) {
            std::string leftText = left.calcStr(x);
            return (leftText == right.calcStr(x)) == keepEqual;
        });
    }
    if (!any) v.getList().clear();
    return any;
}

}  // namespace detail
}  // namespace XPath
}  // namespace orlix
