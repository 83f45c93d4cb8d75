#include <corvane/Packet.h>

#include <vastel/detail/toInt.h>

namespace corvane {

namespace {

// The first child element carrying xmlns='ns'; the element's own name does not
// matter, so <query xmlns='jabber:iq:roster'/> is found as well as <x/>.
template <typename Iterator>
Iterator findExtension(Iterator begin, Iterator end, const std::string& ns) {
    for (Iterator it = begin; it != end; ++it) {
        if ((*it)->getType() != orlix::Node::ntElement) continue;
        if (static_cast<const orlix::Element*>(*it)->cmpAttrib("xmlns", ns)) return it;
    }
    return end;
}

}  // namespace

Packet::Packet(const std::string& name) : root(name, nullptr) {}

Packet::Packet(const orlix::Element& element) : root(element) {}

const std::string Packet::getFrom() const { return root.getAttrib("from"); }

const std::string Packet::getTo() const { return root.getAttrib("to"); }

const std::string Packet::getID() const { return root.getAttrib("id"); }

const std::string Packet::getError() const { return root.getChildCData("error"); }

int Packet::getErrorCode() const {
    const orlix::Element* error = root.findElement("error");
    return error ? vastel::toInt(error->getAttrib("code"), 0) : 0;
}

const std::string Packet::toString() const { return root.toString(); }

void Packet::setFrom(const std::string& from) { root.putAttrib("from", from); }

void Packet::setTo(const std::string& to) { root.putAttrib("to", to); }

void Packet::setID(const std::string& id) { root.putAttrib("id", id); }

orlix::Element* Packet::addX() { return root.addElement("x", nullptr); }

orlix::Element* Packet::addX(const std::string& ns) {
    orlix::Element* x = addX();
    x->putAttrib("xmlns", ns);
    return x;
}

orlix::Element* Packet::findX(const std::string& ns) const {
    auto it = findExtension(root.begin(), root.end(), ns);
    // The children are owned through non-const pointers, so a const packet can
    // hand out a mutable extension without a cast of constness.
    return it == root.end() ? nullptr : static_cast<orlix::Element*>(*it);
}

void Packet::eraseX(const std::string& ns) { root.erase(findExtension(root.begin(), root.end(), ns)); }

}  // namespace corvane
