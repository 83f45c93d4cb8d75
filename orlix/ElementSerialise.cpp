// Element serialisation: one depth-first walk that appends everything to a
// single text. The walk keeps its own stack, so any depth is written without
// recursion; text nodes append themselves through their virtual accumulate.
#include <utility>
#include <vector>

#include <orlix/Element.h>
#include <orlix/XMLAccumulatorEscape.h>

namespace orlix {

namespace {

// The walk's stack of open elements. Stanzas are shallow, so the first
// levels live inside the walk itself and a typical stanza is written without
// allocating anything but the output.
class OpenElements {
public:
    typedef std::pair<const Element*, Element::const_iterator> Entry;

    bool empty() const { return depth == 0; }
    Entry& back() { return depth <= shallow ? inPlace[depth - 1] : deeper.back(); }
    void push(const Element* element, Element::const_iterator next) {
        if (depth < shallow)
            inPlace[depth] = Entry(element, next);
        else
            deeper.emplace_back(element, next);
        ++depth;
    }
    void pop() {
        if (depth > shallow) deeper.pop_back();
        --depth;
    }

private:
    static constexpr std::size_t shallow = 8;
    Entry inPlace[shallow];
    std::vector<Entry> deeper;
    std::size_t depth = 0;
};

}  // namespace

void Element::writeOpening(XMLAccumulator& acc) const {
    acc.target += '<';
    acc.target += name;
    for (const auto& [attribute, value] : attribs) detail::appendAttribute(acc.target, attribute, value);
}

void Element::accumulate(XMLAccumulator& acc) const {
    OpenElements open;
    auto enter = [&](const Element* element) {
        element->writeOpening(acc);
        if (element->children.empty()) {
            acc.target += "/>";
            return;
        }
        acc.target += '>';
        open.push(element, element->children.begin());
    };

    enter(this);
    while (!open.empty()) {
        auto& [element, next] = open.back();
        if (next == element->children.end()) {
            acc.target += "</";
            acc.target += element->name;
            acc.target += '>';
            open.pop();
            continue;
        }
        const Node* child = *next++;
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
    if (!recursive || children.empty()) {
        writeOpening(acc);
        out += closeTag ? "/>" : ">";
        return out;
    }
    accumulate(acc);
    if (!closeTag) out.resize(out.size() - name.size() - 3);  // drop "</name>"
    return out;
}

}  // namespace orlix
