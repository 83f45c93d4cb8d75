#include <orlix/Element.h>

#include <utility>

#include <orlix/detail/ElementWalkStack.h>
#include <vastel/detail/toInt.h>

namespace orlix {

Element::Element(const std::string& name, const char** attribs) : Node(name, ntElement) {
    if (!attribs) return;
    for (const char** a = attribs; a[0]; a += 2) attributeMap.emplace(a[0], a[1]);
}

Element::Element(const Element& other) : Node(other.tagName, ntElement), attributeMap(other.attributeMap) {
    copyFrom(other);
}

Element& Element::operator=(const Element& other) {
    if (&other == this) return *this;
    // other may be one of our own descendants: copy it before anything of ours is deleted.
    Element copy(other);
    tagName = copy.tagName;
    nodeType = copy.nodeType;
    deleteChildren(children);
    children.swap(copy.children);
    attributeMap.swap(copy.attributeMap);
    return *this;
}

// Swapping with empty containers leaves other certainly empty, so no child
// can end up owned twice.
Element::Element(Element&& other) noexcept : Node(std::move(other)) {
    // A moved-from string holds anything valid; the element left behind is
    // meant to be empty.
    other.tagName.clear();  // NOLINT(bugprone-use-after-move)
    children.swap(other.children);
    attributeMap.swap(other.attributeMap);
}

Element& Element::operator=(Element&& other) noexcept {
    if (&other == this) return *this;
    // other may be one of our own descendants: take its content before
    // anything of ours is deleted.
    Element taken(std::move(other));
    deleteChildren(children);
    tagName.swap(taken.tagName);
    children.swap(taken.children);
    attributeMap.swap(taken.attributeMap);
    return *this;
}

Element::~Element() { deleteChildren(children); }

// Deletes a whole forest without recursion: each element's children are
// spliced onto the doomed list before the element itself is deleted, so every
// destructor that runs finds an empty child list, and nothing is allocated.
void Element::deleteChildren(Children& doomed) {
    while (!doomed.empty()) {
        Node* node = doomed.back();
        doomed.pop_back();
        if (node->getType() == ntElement) doomed.splice(doomed.end(), static_cast<Element*>(node)->children);
        delete node;
    }
}

// Copies other's children below this element, walking both trees with an
// explicit stack instead of recursion.
void Element::copyFrom(const Element& other) {
    detail::WalkStack<std::pair<const Element*, Element*>> pending;
    pending.push({&other, this});
    while (!pending.empty()) {
        auto [source, target] = pending.back();
        pending.pop();
        for (const Node* child : source->children) {
            if (child->getType() == ntElement) {
                auto* sourceChild = static_cast<const Element*>(child);
                auto* copy = new Element(sourceChild->tagName, nullptr);
                copy->attributeMap = sourceChild->attributeMap;
                target->children.push_back(copy);
                pending.push({sourceChild, copy});
            } else {
                target->children.push_back(new CDATA(*static_cast<const CDATA*>(child)));
            }
        }
    }
}

void Element::appendChild(Node* node) { children.push_back(node); }

Element* Element::addElement(const std::string& name, const char** attribs) {
    auto* child = new Element(name, attribs);
    children.push_back(child);
    return child;
}

Element* Element::addElement(const std::string& name, const std::string& data, bool escaped) {
    Element* child = addElement(name, nullptr);
    child->addCDATA(data.data(), static_cast<long>(data.size()), escaped);
    return child;
}

CDATA* Element::addCDATA(const char* data, long len, bool escaped) {
    std::size_t count = len > 0 ? static_cast<std::size_t>(len) : 0;
    if (!children.empty() && children.back()->getType() == ntCDATA) {
        auto* text = static_cast<CDATA*>(children.back());
        text->appendText(data, count, escaped);
        return text;
    }
    auto* text = new CDATA(data, count, escaped);
    children.push_back(text);
    return text;
}

std::string Element::getCDATA() const {
    for (const Node* child : children)
        if (child->getType() == ntCDATA) return static_cast<const CDATA*>(child)->getText();
    return std::string();
}

Element::iterator Element::find(const std::string& name, Type type) {
    for (auto it = children.begin(); it != children.end(); ++it)
        if ((*it)->getType() == type && (*it)->getName() == name) return it;
    return children.end();
}

Element::const_iterator Element::find(const std::string& name, Type type) const {
    for (auto it = children.begin(); it != children.end(); ++it)
        if ((*it)->getType() == type && (*it)->getName() == name) return it;
    return children.end();
}

Element* Element::findElement(const std::string& name) {
    auto it = find(name, ntElement);
    return it == children.end() ? nullptr : static_cast<Element*>(*it);
}

const Element* Element::findElement(const std::string& name) const {
    auto it = find(name, ntElement);
    return it == children.end() ? nullptr : static_cast<const Element*>(*it);
}

std::string Element::getChildCData(const std::string& name) const {
    const Element* child = findElement(name);
    return child ? child->getCDATA() : std::string();
}

int Element::getChildCDataAsInt(const std::string& name, int defaultValue) const {
    const Element* child = findElement(name);
    return child ? vastel::toInt(child->getCDATA(), defaultValue) : defaultValue;
}

void Element::eraseElement(const std::string& name) { erase(find(name, ntElement)); }

void Element::erase(iterator position) {
    if (position == children.end()) return;
    Children doomed;
    doomed.splice(doomed.end(), children, position);
    deleteChildren(doomed);
}

const std::string* Element::findAttrib(std::string_view name) const {
    // Stanzas carry a handful of attributes. Walking them with the lengths
    // compared first touches fewer bytes than the tree's descent, which
    // compares texts at every level; larger maps are searched.
    constexpr std::size_t walked = 8;
    if (attributeMap.size() > walked) {
        auto found = attributeMap.find(std::string(name));
        return found == attributeMap.end() ? nullptr : &found->second;
    }
    for (const auto& attribute : attributeMap)
        if (attribute.first.size() == name.size() && name.compare(attribute.first) == 0) return &attribute.second;
    return nullptr;
}

std::string Element::getAttrib(const std::string& name) const {
    const std::string* value = findAttrib(name);
    return value ? *value : std::string();
}

bool Element::cmpAttrib(const std::string& name, const std::string& value) const {
    const std::string* found = findAttrib(name);
    return found && *found == value;
}

void Element::putAttrib(const std::string& name, const std::string& value) { attributeMap[name] = value; }

void Element::delAttrib(const std::string& name) { attributeMap.erase(name); }

}  // namespace orlix
