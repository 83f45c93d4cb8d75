/*
 * Cuts the list down to one element by erasing what lies before and after it. For position 3 of
 * five, the first two go, then the last two.
 */
#include <orlix/xpath/PositionOp.h>

#include <iterator>

#include <orlix/xpath/Value.h>

namespace orlix {
namespace XPath {

PositionOp::PositionOp(int index) : Op(POSITION, ""), position(index) {}

bool PositionOp::isValid(Value* v) {
    Value::Elements& list = v->getList();
    // Clamped before the cast, as a negative number would turn into a huge unsigned one.
    Value::Elements::size_type n = position < 1 ? 1 : static_cast<Value::Elements::size_type>(position);
    if (list.size() < n) return false;
    auto chosen = std::next(list.begin(), static_cast<long>(n - 1));
    list.erase(list.begin(), chosen);
    list.erase(std::next(list.begin()), list.end());
    return true;
}

}  // namespace XPath
}  // namespace orlix
