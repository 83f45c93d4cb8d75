#include <orlix/xpath/BinaryOp.h>

namespace orlix {
namespace XPath {

BinaryOp::BinaryOp(Type type, const std::string& value, Op* left, Op* right)
    : Op(type, value), left(left), right(right) {}

BinaryOp::~BinaryOp() {
    delete left;
    delete right;
}

}  // namespace XPath
}  // namespace orlix
