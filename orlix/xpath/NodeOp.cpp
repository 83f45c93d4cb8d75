/*
 * Moves the element list from parents to matching children, or tests the root's name without
 * moving. In a condition the parents stay in the list, so later operators still see the element
 * under test.
 */
#include <orlix/xpath/NodeOp.h>

#include <orlix/Element.h>
#include <orlix/xpath/detail/Evaluation.h>
#include <orlix/xpath/Value.h>

namespace orlix {
namespace XPath {

NodeOp::NodeOp(const std::string& name, bool fromRoot) : Op(NODE, name), absolute(fromRoot) {}

std::string NodeOp::calcStr(Element* e) const { return e->getCDATA(); }

const std::string& NodeOp::textAt(Element* e, std::string&) const { return detail::firstText(*e); }

bool NodeOp::isValid(Value* v) {
    Value::Elements& list = v->getList();
    if (list.empty()) return false;
    if (absolute) return list.front()->getName() == value;

    bool anyName = detail::namesAny(value);
    bool keepParents = v->in_context();
    detail::Refill<Element*> found(spare);
    for (Element* e : list) {
        for (Node* child : *e) {
            // The type check comes first because the cast below is valid only for element nodes.
            if (child->getType() != Node::ntElement || (!anyName && child->getName() != value)) continue;
            if (keepParents) {
                found.add(e);
                // One match is enough; going on would add e once per matching child.
                break;
            }
            found.add(static_cast<Element*>(child));
        }
    }
    if (!found.finish()) return false;
    list.swap(spare);
    return true;
}

}  // namespace XPath
}  // namespace orlix
