#include <orlix/xpath/AllOp.h>

#include <vector>

#include <orlix/Element.h>
#include <orlix/xpath/Value.h>

namespace orlix {
namespace XPath {

AllOp::AllOp(const std::string& name) : Op(ALL, name) {}

bool AllOp::isValid(Value* v) {
    Value::Elements& list = v->getList();
    bool anyName = value == "*";
    Value::Elements found;
    // Received stanzas may nest arbitrarily deep, so the walk keeps its own
    // stack; children go on it last first so that they come off in order.
    std::vector<Element*> pending;
    for (Element* start : list) {
        pending.push_back(start);
        while (!pending.empty()) {
            Element* e = pending.back();
            pending.pop_back();
            if (anyName || e->getName() == value) found.push_back(e);
            for (auto it = e->end(); it != e->begin();) {
                --it;
                if ((*it)->getType() == Node::ntElement) pending.push_back(static_cast<Element*>(*it));
            }
        }
    }
    if (found.empty()) return false;
    list.swap(found);
    return true;
}

}  // namespace XPath
}  // namespace orlix
