#pragma once

#include <string>

#include <vastel/Api.h>

namespace orlix {

class XMLAccumulator;

// Abstract base of the two node kinds of an XML tree: Element and CDATA.
class CORVANE_API Node {
public:
    enum Type : int {
        ntElement = 0,  // the node is an Element
        ntCDATA = 1     // the node is a CDATA text node
    };

    Node(const std::string& name, Type type) : name(name), type(type) {}
    virtual ~Node() = default;

    // The node's XML form as text.
    virtual std::string toString() const = 0;
    // Appends the node's XML form to the accumulator's target.
    virtual void accumulate(XMLAccumulator& acc) const = 0;

    // The element's tag name, prefix included; "#CDATA" for every text node.
    const std::string& getName() const { return name; }
    Type getType() const { return type; }

protected:
    Node(const Node&) = default;
    Node& operator=(const Node&) = default;

    std::string name;
    Type type;
};

}  // namespace orlix
