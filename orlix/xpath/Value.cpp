/*
 * Plain storage behind a query's Value: the getters fall back to null or "" on an empty container,
 * and the setters replace one container without touching the others or the two flags.
 */
#include <orlix/xpath/Value.h>

#include <utility>

namespace orlix {
namespace XPath {

Value::Value() = default;

// A null e still gives a list of one entry, not an empty list.
Value::Value(Element* e) : elements{e} {}

Value::Value(const Elements& elems) : elements(elems) {}

Value::Value(std::string value) : values{std::move(value)} {}

Value::Value(const Values& texts) : values(texts) {}

Element* Value::getElem() const { return elements.empty() ? nullptr : elements.front(); }

std::string Value::getValue() const { return values.empty() ? std::string() : values.front(); }

std::string Value::getAttrib(const std::string& name) const {
    // find() inserts nothing, unlike operator[].
    auto found = attribs.find(name);
    return found == attribs.end() ? std::string() : found->second;
}

void Value::setElems(Element* e) { elements.assign(1, e); }

void Value::setElems(const Elements& elems) { elements = elems; }

void Value::setValues(const Values& newValues) { values = newValues; }

void Value::setAttribs(const Attribs& newAttribs) { attribs = newAttribs; }

}  // namespace XPath
}  // namespace orlix
