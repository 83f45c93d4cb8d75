#include <orlix/xpath/AllOp.h>

#include <orlix/Element.h>
#include <orlix/xpath/detail/Evaluation.h>
#include <orlix/xpath/Value.h>

namespace orlix {
namespace XPath {

AllOp::AllOp(const std::string& name) : Op(ALL, name) {}

bool AllOp::isValid(Value* v) {
    Value::Elements& list = v->getList();
    bool anyName = detail::namesAny(value);
    detail::Refill<Element*> found(spare);
    // A walk cut short by a failed allocation may have left some behind.
    pending.clear();
    // Of several elements one may lie inside another's subtree, as after
    // "//query" on nested queries. Every element walked once has had its
    // whole subtree walked, so meeting it again, as a start or inside a
    // later start's subtree, it is passed over with that subtree: the walk
    // stays linear in the tree, and the result is what walking every start
    // would give, each element only at its first place.
    const bool mayOverlap = list.size() > 1;
    if (mayOverlap) walked.clear();
    for (Element* start : list) {
        pending.push_back(start);
        while (!pending.empty()) {
            Element* e = pending.back();
            pending.pop_back();
            if (mayOverlap && !walked.insert(e).second) continue;
            if (anyName || e->getName() == value) found.add(e);
            for (auto it = e->end(); it != e->begin();) {
                --it;
                if ((*it)->getType() == Node::ntElement) pending.push_back(static_cast<Element*>(*it));
            }
        }
    }
    if (mayOverlap) walked.clear();
    if (!found.finish()) return false;
    list.swap(spare);
    return true;
}

}  // namespace XPath
}  // namespace orlix
