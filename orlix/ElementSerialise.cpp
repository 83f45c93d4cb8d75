// Element serialisation: one depth-first walk that appends everything to a
// single text. The walk keeps its own stack, so any depth is written without
// recursion; text nodes append themselves through their virtual accumulate.
#include <utility>

#include <orlix/Element.h>
#include <orlix/detail/ElementWalkStack.h>
#include <orlix/detail/XMLAccumulatorEscape.h>

namespace orlix {

// Leaves the tag unterminated so that the caller can pick "/>" or ">".
void Element::writeOpening(XMLAccumulator& acc) const {
    acc.target += '<';
    detail::appendName(acc.target, name);
    for (const auto& [attribute, value] : attribs) detail::appendAttribute(acc.target, attribute, value);
}

void Element::accumulate(XMLAccumulator& acc) const { writeTree(acc, true); }

void Element::writeTree(XMLAccumulator& acc, bool closeRoot) const {
    // Each entry pairs an element whose end tag is still due with its next unwritten child.
    detail::WalkStack<std::pair<const Element*, const_iterator>> open;
    auto enter = [&](const Element* element) {
        element->writeOpening(acc);
        // A childless element is never pushed, so closeRoot has no effect on it.
        if (element->children.empty()) {
            acc.target += "/>";
            return;
        }
        acc.target += '>';
        open.push({element, element->children.begin()});
    };

    enter(this);
    while (!open.empty()) {
        auto& [element, next] = open.back();
        if (next == element->children.end()) {
            // With closeRoot false only the root's end tag is dropped; descendants still get
            // theirs.
            if (element != this || closeRoot) {
                acc.target += "</";
                detail::appendName(acc.target, element->name);
                acc.target += '>';
            }
            open.pop();
            continue;
        }
        // Advanced before enter can push, so the walk goes on with the next sibling once the
        // child's entry is popped.
        const Node* child = *next++;
        // An element's own accumulate would start a nested writeTree and recurse once per level.
        if (child->getType() == ntElement)
            enter(static_cast<const Element*>(child));
        else
            child->accumulate(acc);
    }
}

std::string Element::toString() const {
    std::string out;
    XMLAccumulator acc(out);
    accumulate(acc);
    return out;
}

std::string Element::toStringEx(bool recursive, bool closeTag) const {
    std::string out;
    XMLAccumulator acc(out);
    // Childless roots are handled here because writeTree would end them with "/>" even when
    // closeTag is false.
    if (!recursive || children.empty()) {
        writeOpening(acc);
        out += closeTag ? "/>" : ">";
        return out;
    }
    writeTree(acc, closeTag);
    return out;
}

}  // namespace orlix
