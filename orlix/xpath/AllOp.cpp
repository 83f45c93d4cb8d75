#include <orlix/xpath/AllOp.h>

#include <orlix/Element.h>
#include <orlix/xpath/detail/Evaluation.h>
#include <orlix/xpath/Value.h>

namespace orlix {
namespace XPath {

AllOp::AllOp(const std::string& name) : Op(ALL, name) {}

bool AllOp::isValid(Value* v) {
    Value::Elements& list = v->getList();
    bool anyName = value == "*";
    detail::Refill<Element*> found(spare);
    // A walk cut short by a failed allocation may have left some behind.
    pending.clear();
    for (Element* start : list) {
        pending.push_back(start);
        while (!pending.empty()) {
            Element* e = pending.back();
            pending.pop_back();
            if (anyName || e->getName() == value) found.add(e);
            for (auto it = e->end(); it != e->begin();) {
                --it;
                if ((*it)->getType() == Node::ntElement) pending.push_back(static_cast<Element*>(*it));
            }
        }
    }
    if (!found.finish()) return false;
    list.swap(spare);
    return true;
}

}  // namespace XPath
}  // namespace orlix
