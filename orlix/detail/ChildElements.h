#pragma once

// Reading an element's child elements past its text nodes; internal to the
// library.

#include <orlix/Element.h>

namespace orlix::detail {

// The node as an element; null for a text node.
inline const Element* asElement(const Node* node) {
    return node->getType() == Node::ntElement ? static_cast<const Element*>(node) : nullptr;
}

// Calls visit with each child element of parent, in document order.
template <typename Visit>
void forEachChildElement(const Element& parent, Visit visit) {
    for (const Node* node : parent)
        if (const Element* child = asElement(node)) visit(*child);
}

}  // namespace orlix::detail
