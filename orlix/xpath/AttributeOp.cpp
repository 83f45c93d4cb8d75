#include <orlix/xpath/AttributeOp.h>

#include <orlix/Element.h>
#include <orlix/xpath/Evaluation.h>
#include <orlix/xpath/Value.h>

namespace orlix {
namespace XPath {

AttributeOp::AttributeOp(const std::string& name) : Op(ATTRIBUTE, name) {}

std::string AttributeOp::getValue() const { return current; }

std::string AttributeOp::calcStr(Element* e) const { return e->getAttrib(value); }

bool AttributeOp::isValid(Value* v) {
    Value::Elements& list = v->getList();
    Value::Values gatheredValues;
    Value::Attribs gatheredAttribs;
    bool any;
    if (value == "*") {
        any = detail::keepIf(list, [&](Element* e) {
            const Element::Attribs& attribs = e->attributes();
            for (const auto& attrib : attribs) gatheredAttribs.insert_or_assign(attrib.first, attrib.second);
            return !attribs.empty();
        });
    } else {
        any = detail::keepIf(list, [&](Element* e) {
            const Element::Attribs& attribs = e->attributes();
            auto found = attribs.find(value);
            if (found == attribs.end()) {
                current.clear();
                return false;
            }
            current = found->second;
            if (current.empty()) return false;
            gatheredValues.push_back(current);
            return true;
        });
    }
    if (!any) return false;
    v->getValues().swap(gatheredValues);
    v->getAttribs().swap(gatheredAttribs);
    return true;
}

}  // namespace XPath
}  // namespace orlix
