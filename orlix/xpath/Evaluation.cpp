#include <orlix/xpath/Evaluation.h>

#include <string>

namespace orlix {
namespace XPath {
namespace detail {

bool probe(Op& test, Element* e) {
    Value single(e);
    single.in_context(true);
    return test.isValid(&single);
}

bool compare(Op& left, Op& right, Value& v, bool keepEqual) {
    // The operands may narrow what they are given (a child step moves to the
    // children); they work on a copy so that the comparison only tests.
    Value working(v.getList());
    if (!left.isValid(&working) || !right.isValid(&working)) return false;
    bool any = keepIf(working.getList(), [&](Element* x) {
        std::string leftText = left.calcStr(x);
        return (leftText == right.calcStr(x)) == keepEqual;
    });
    if (!any) v.getList().clear();
    return any;
}

}  // namespace detail
}  // namespace XPath
}  // namespace orlix
