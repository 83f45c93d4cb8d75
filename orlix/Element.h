#pragma once

#include <list>
#include <map>
#include <string>
#include <string_view>

#include <orlix/CDATA.h>
#include <orlix/Node.h>
#include <orlix/XMLAccumulator.h>

namespace orlix {

/// An XML element: a name (prefix included), an attribute map ordered by name,
/// and an ordered list of children that the element owns.
///
/// No walk over a tree (destruction, copy, serialisation) recurses, so trees of
/// any depth can be handled on an ordinary stack.
///
/// Serialisation writes texts and attribute values through orlix::escape.
/// Element and attribute names are neither validated nor escaped: markup in
/// a name is written as it is and is the caller's to avoid. Only what XML 1.0
/// allows nowhere (control characters, NUL included, U+FFFE, U+FFFF and
/// bytes that are not UTF-8) is written as U+FFFD in names too, by the rules
/// of orlix::escape, so that no emitted text holds such a byte or is cut
/// short at a NUL.
class CORVANE_API Element : public Node {
public:
    /// The children in document order; the element owns every node in it.
    typedef std::list<Node*> Children;
    /// Walks the children; the nodes stay the element's.
    typedef Children::iterator iterator;
    /// Walks the children read-only.
    typedef Children::const_iterator const_iterator;
    /// Attribute values by name, in ascending name order, held unescaped.
    typedef std::map<std::string, std::string> Attribs;

    /// attribs is null or alternates name, value, ... and ends with a null
    /// name; values are taken as they are, and of a repeated name the first
    /// value wins.
    Element(const std::string& name, const char** attribs);
    /// Deep copy.
    Element(const Element& other);
    /// Deep copy; assigning one of this element's own descendants works.
    Element& operator=(const Element& other);
    /// Takes over other's name, attributes and children without copying
    /// them; other is left with no name, attributes or children.
    Element(Element&& other) noexcept;
    /// As the moving constructor, after deleting this element's own
    /// children; taking over one of its own descendants works.
    Element& operator=(Element&& other) noexcept;
    /// Deletes every descendant.
    ~Element() override;

    /// Takes ownership of node and appends it.
    void appendChild(Node* node);
    /// Appends a new child element and returns it (owned by this element).
    Element* addElement(const std::string& name, const char** attribs);
    /// Appends a new child element holding one text node with data (even an
    /// empty one) and returns the child element.
    Element* addElement(const std::string& name, const std::string& data, bool escaped);
    /// Joins the text to the last child when that is a text node, otherwise
    /// appends a new text node; returns the text node (owned by this element).
    CDATA* addCDATA(const char* data, long len, bool escaped);

    /// Text of the first text child; "" when there is none.
    std::string getCDATA() const;
    ///@{
    /// First child of that type and name ("#CDATA" for a text node); end()
    /// when none.
    iterator find(const std::string& name, Type type);
    const_iterator find(const std::string& name, Type type) const;
    ///@}
    ///@{
    /// First direct child element of that name; null when none. The element
    /// keeps owning it.
    Element* findElement(const std::string& name);
    const Element* findElement(const std::string& name) const;
    ///@}
    /// getCDATA() of the first child element of that name; "" when none.
    std::string getChildCData(const std::string& name) const;
    /// The child's text read as strtol does, clamped to the int range;
    /// defaultValue when there is no child, no text or no digits.
    int getChildCDataAsInt(const std::string& name, int defaultValue) const;
    /// Deletes the first child element of that name, if any.
    void eraseElement(const std::string& name);
    /// Deletes the child at position; end() does nothing.
    void erase(iterator position);

    ///@{
    /// The children in document order, text nodes included.
    iterator begin() { return children.begin(); }
    iterator end() { return children.end(); }
    const_iterator begin() const { return children.begin(); }
    const_iterator end() const { return children.end(); }
    ///@}
    /// The number of children, text nodes included.
    int size() const { return static_cast<int>(children.size()); }
    /// Whether the element has no children at all.
    bool empty() const { return children.empty(); }

    /// The attribute's value; "" when absent.
    std::string getAttrib(const std::string& name) const;
    /// The attribute's value without a copy, or null when absent. Valid until
    /// the attribute is changed or removed.
    const std::string* findAttrib(std::string_view name) const;
    /// False when the attribute is absent; otherwise whether it equals value.
    bool cmpAttrib(const std::string& name, const std::string& value) const;
    /// Inserts or overwrites.
    void putAttrib(const std::string& name, const std::string& value);
    /// Removes the attribute if present.
    void delAttrib(const std::string& name);
    /// A copy of the attribute map.
    Attribs getAttribs() const { return attributeMap; }
    /// The attribute map itself, for readers that need no copy.
    const Attribs& attributes() const { return attributeMap; }

    std::string toString() const override;
    /// The opening tag and, when recursive, the content; closeTag decides
    /// between "/>" or the closing tag and a bare ">" (see the serialiser).
    std::string toStringEx(bool recursive, bool closeTag) const;
    void accumulate(XMLAccumulator& acc) const override;

private:
    void copyFrom(const Element& other);
    void writeOpening(XMLAccumulator& acc) const;
    void writeTree(XMLAccumulator& acc, bool closeRoot) const;
    static void deleteChildren(Children& doomed);

    Children children;
    Attribs attributeMap;
};

}  // namespace orlix
