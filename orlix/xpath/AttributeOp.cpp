#include <orlix/xpath/AttributeOp.h>

#include <orlix/Element.h>
#include <orlix/xpath/detail/Evaluation.h>
#include <orlix/xpath/Value.h>

namespace orlix {
namespace XPath {

AttributeOp::AttributeOp(const std::string& name) : Op(ATTRIBUTE, name) {}

std::string AttributeOp::getValue() const { return current; }

std::string AttributeOp::calcStr(Element* e) const { return e->getAttrib(value); }

bool AttributeOp::isValid(Value* v) {
    Value::Elements& list = v->getList();
    if (readsAll()) {
        Value::Attribs gathered;
        bool any = detail::keepIf(list, [&](Element* e) {
            const Element::Attribs& attribs = e->attributes();
            for (const auto& attrib : attribs) gathered.insert_or_assign(attrib.first, attrib.second);
            return !attribs.empty();
        });
        if (!any) return false;
        v->getValues().clear();
        v->getAttribs().swap(gathered);
        return true;
    }
    detail::Refill<std::string> gathered(spare);
    bool any = detail::keepIf(list, [&](Element* e) {
        const Element::Attribs& attribs = e->attributes();
        auto found = attribs.find(value);
        if (found == attribs.end()) {
            current.clear();
            return false;
        }
        current = found->second;
        if (current.empty()) return false;
        gathered.add(current);
        return true;
    });
    gathered.finish();
    if (!any) return false;
    v->getValues().swap(spare);
    v->getAttribs().clear();
    return true;
}

}  // namespace XPath
}  // namespace orlix
