#include <orlix/xpath/Query.h>

#include <memory>

#include <orlix/Element.h>
#include <orlix/xpath/NodeOp.h>

namespace orlix {
namespace XPath {

Query::~Query() {
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) delete *it;
}

bool Query::run(Value& value) {
    for (Op* op : ops) {
        if (!op->isValid(&value)) {
            value.setMatch(false);
            return false;
        }
    }
    value.setMatch(true);
    return true;
}

Value* Query::execute(Element* root) {
    auto value = std::make_unique<Value>(root);
    run(*value);
    return value.release();
}

bool Query::check(const Element& element) {
    // Dispatch asks every query about every stanza, and most are turned away
    // by the root step; that answer needs no Value.
    if (rootStep && element.getName() != rootStep->getName()) return false;
    // Nor is the element copied: no operator writes to the tree it is given,
    // which makes the cast safe. Operators read only the element list and the
    // context flag (never set here) of a value, so what scratch gathered in
    // earlier runs may stay.
    scratch.setElems(const_cast<Element*>(&element));
    return run(scratch);
}

}  // namespace XPath
}  // namespace orlix
