/*
 * Reads attributes from elements for steps and comparisons. Named reads look the value up in the
 * element and pass the last one to remember(), which keeps the copy getValue() returns; isValid
 * also gathers values, while compare and holds only test them. The "*" form fills the attribute
 * map and leaves that copy untouched.
 */
#include <orlix/xpath/AttributeOp.h>

#include <orlix/Element.h>
#include <orlix/xpath/detail/Evaluation.h>
#include <orlix/xpath/Value.h>

namespace orlix {
namespace XPath {

AttributeOp::AttributeOp(const std::string& name) : Op(ATTRIBUTE, name) {}

std::string AttributeOp::getValue() const { return current; }

std::string AttributeOp::calcStr(Element* e) const { return e->getAttrib(value); }

const std::string& AttributeOp::textAt(Element* e, std::string&) const {
    static const std::string absent;
    const std::string* found = valueIn(*e);
    return found ? *found : absent;
}

const std::string* AttributeOp::valueIn(const Element& e) const { return e.findAttrib(value); }

// Only the last element's value is what isValid leaves as read last, so it
// is copied once, after the walk, and not at all when it is what dispatch
// read from the stanza before ("chat" after "chat").
void AttributeOp::remember(const std::string* read) {
    if (!read)
        current.clear();
    else if (current != *read)
        current = *read;
}

bool AttributeOp::isValid(Value* v) {
    Value::Elements& list = v->getList();
    if (readsAll()) {
        Value::Attribs gathered;
        bool any = detail::keepIf(list, [&](Element* e) {
            const Element::Attribs& attribs = e->attributes();
            // Gathered aside and swapped in only on success: with a=1 on the first element and a=2
            // on the second, the map ends with a=2.
            for (const auto& attrib : attribs) gathered.insert_or_assign(attrib.first, attrib.second);
            return !attribs.empty();
        });
        if (!any) return false;
        v->getValues().clear();
        v->getAttribs().swap(gathered);
        return true;
    }
    if (list.empty()) return false;
    detail::Refill<std::string> gathered(spare);
    const std::string* read = nullptr;
    bool any = detail::keepIf(list, [&](Element* e) {
        read = valueIn(*e);
        if (!read || read->empty()) return false;
        gathered.add(*read);
        return true;
    });
    // Runs even when no element stays. With the values "x" and then an absent one, the list of
    // values gets "x" but current becomes "".
    remember(read);
    gathered.finish();
    if (!any) return false;
    v->getValues().swap(spare);
    v->getAttribs().clear();
    return true;
}

bool AttributeOp::holds(const Element& e, const std::string& literal, bool keepEqual) {
    const std::string* read = valueIn(e);
    remember(read);
    // Absent or empty fails for both settings of keepEqual, so "!=" does not hold for a missing
    // attribute.
    return read && !read->empty() && (*read == literal) == keepEqual;
}

bool AttributeOp::compare(Value& v, const std::string& literal, bool keepEqual) {
    Value::Elements& list = v.getList();
    if (list.empty()) return false;
    const std::string* read = nullptr;
    bool present = false;
    bool kept = false;
    for (Element* e : list) {
        read = valueIn(*e);
        if (!read || read->empty()) continue;
        present = true;
        // No early exit here: the loop must reach the last element so that remember() stores the
        // same value isValid would. For "chat", "normal" and literal "chat", both "=" and "!="
        // hold.
        if ((*read == literal) == keepEqual) kept = true;
    }
    remember(read);
    if (!present) return false;
    if (!kept) list.clear();
    return kept;
}

}  // namespace XPath
}  // namespace orlix
