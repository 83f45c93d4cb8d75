/*
 * Keeps the operand pair for its subclasses and frees it; deleting a null operand does nothing.
 */
#include <orlix/xpath/BinaryOp.h>

namespace orlix {
namespace XPath {

BinaryOp::BinaryOp(Type kind, const std::string& text, Op* lhs, Op* rhs) : Op(kind, text), left(lhs), right(rhs) {}

BinaryOp::~BinaryOp() {
    delete left;
    delete right;
}

}  // namespace XPath
}  // namespace orlix
