#pragma once

#include <string>

#include <vastel/Api.h>

namespace orlix {

class XMLAccumulator;

/// Abstract base of the two node kinds of an XML tree: Element and CDATA.
class CORVANE_API Node {
public:
    /// The node kind, so that a walk can cast without RTTI.
    enum Type : int {
        ntElement = 0,  ///< the node is an Element
        ntCDATA = 1     ///< the node is a CDATA text node
    };

    /// A node of the kind type; name is the tag name (or "#CDATA").
    Node(const std::string& name, Type type) : tagName(name), nodeType(type) {}
    virtual ~Node() = default;

    /// The node's XML form as text.
    virtual std::string toString() const = 0;
    /// Appends the node's XML form to the accumulator's target.
    virtual void accumulate(XMLAccumulator& acc) const = 0;

    /// The element's tag name, prefix included; "#CDATA" for every text node.
    const std::string& getName() const { return tagName; }
    /// Whether the node is an Element or a CDATA.
    Type getType() const { return nodeType; }

protected:
    /// Copies name and kind only; the subclasses copy their content.
    Node(const Node&) = default;
    /// Assigns name and kind only.
    Node& operator=(const Node&) = default;
    /// Takes the name over; the kind stays.
    Node(Node&&) = default;
    /// Takes the name over; the kind stays.
    Node& operator=(Node&&) = default;

    /// The tag name, or "#CDATA".
    std::string tagName;
    /// The node kind.
    Type nodeType;
};

}  // namespace orlix
