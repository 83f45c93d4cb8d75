#pragma once

#include <list>
#include <map>
#include <string>

#include <vastel/Api.h>

namespace orlix {

class Element;

namespace XPath {

/// What a path query passes from operator to operator and hands back from
/// Query::execute: the current elements, the texts and attributes gathered,
/// and the result.
///
/// The elements are not owned; they point into the evaluated tree, so a Value
/// is valid only as long as that tree.
class CORVANE_API Value {
public:
    /// The current elements, in document order; not owned.
    typedef std::list<Element*> Elements;
    /// Gathered texts, in the order gathered.
    typedef std::list<std::string> Values;
    /// Gathered attribute values by name.
    typedef std::map<std::string, std::string> Attribs;

    /// Every constructor leaves both flags false and what it does not name empty.
    Value();
    /// The element list [e].
    explicit Value(Element* e);
    /// A copy of elems as the element list.
    explicit Value(const Elements& elems);
    /// The value list [value].
    explicit Value(std::string value);
    /// A copy of texts as the value list.
    explicit Value(const Values& texts);

    /// The current elements.
    Elements& getList() { return elements; }
    /// Texts gathered by attribute steps and by text() and name().
    Values& getValues() { return values; }
    /// Attributes gathered by "@*".
    Attribs& getAttribs() { return attribs; }

    /// The first element; null when there is none.
    Element* getElem() const;
    /// The first gathered text; "" when there is none.
    std::string getValue() const;
    /// The gathered attribute of that name; "" when absent.
    std::string getAttrib(const std::string& name) const;

    /// The element list becomes [e].
    void setElems(Element* e);
    /// The element list becomes a copy of elems.
    void setElems(const Elements& elems);
    /// The value list becomes a copy of newValues.
    void setValues(const Values& newValues);
    /// The attribute map becomes a copy of newAttribs.
    void setAttribs(const Attribs& newAttribs);

    ///@{
    /// The match flag: whether the query held; false until set.
    void setMatch(bool matched) { match = matched; }
    bool check() const { return match; }
    ///@}

    /// The context flag, set on the one-element values a condition tests:
    /// there a child step keeps the element that has such a child.
    bool in_context() const { return context; }
    /// Sets the context flag and returns its new value.
    bool in_context(bool inContext) { return context = inContext; }

private:
    Elements elements;
    Values values;
    Attribs attribs;
    bool match = false;
    bool context = false;
};

}  // namespace XPath
}  // namespace orlix
