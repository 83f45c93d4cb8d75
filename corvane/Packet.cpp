#include <corvane/Packet.h>

#include <utility>

#include <vastel/detail/formatTimeStamp.h>
#include <vastel/detail/toInt.h>

namespace corvane {

namespace {

// The first child element carrying xmlns='ns'; the element's own name does not
// matter, so <query xmlns='jabber:iq:roster'/> is found as well as <x/>.
template <typename Iterator>
Iterator findExtension(Iterator begin, Iterator end, const std::string& ns) {
    static const std::string xmlns("xmlns");  // built once, not per child
    for (Iterator it = begin; it != end; ++it) {
        if ((*it)->getType() != orlix::Node::ntElement) continue;
        if (static_cast<const orlix::Element*>(*it)->cmpAttrib(xmlns, ns)) return it;
    }
    return end;
}

}  // namespace

Packet::Packet(const std::string& name) : root(name, nullptr) {}

Packet::Packet(const orlix::Element& element) : root(element) {}

Packet::Packet(orlix::Element&& element) : root(std::move(element)) {}

// The copy shows its tree complete; the original is left as it was.
Packet::Packet(const Packet& other) : root(other.root), dueStamp(other.dueStamp) { tree(); }

Packet& Packet::operator=(const Packet& other) {
    if (&other != this) {
        root = other.root;
        dueStamp = other.dueStamp;
        tree();
    }
    return *this;
}

const std::string Packet::getFrom() const { return root.getAttrib("from"); }

const std::string Packet::getTo() const { return root.getAttrib("to"); }

const std::string Packet::getID() const { return root.getAttrib("id"); }

const std::string Packet::getError() const { return root.getChildCData("error"); }

int Packet::getErrorCode() const {
    const orlix::Element* error = root.findElement("error");
    return error ? vastel::toInt(error->getAttrib("code"), 0) : 0;
}

const std::string Packet::toString() const { return tree().toString(); }

// The stamp records the sender the packet had when it was stamped.
void Packet::setFrom(const std::string& from) { tree().putAttrib("from", from); }

void Packet::setTo(const std::string& to) { root.putAttrib("to", to); }

void Packet::setID(const std::string& id) { root.putAttrib("id", id); }

orlix::Element* Packet::addX() { return tree().addElement("x", nullptr); }

orlix::Element* Packet::addX(const std::string& ns) {
    orlix::Element* x = addX();
    x->putAttrib("xmlns", ns);
    return x;
}

orlix::Element* Packet::findX(const std::string& ns) const {
    orlix::Element& children = tree();
    auto it = findExtension(children.begin(), children.end(), ns);
    // The children are owned through non-const pointers, so a const packet can
    // hand out a mutable extension without a cast of constness.
    return it == children.end() ? nullptr : static_cast<orlix::Element*>(*it);
}

void Packet::eraseX(const std::string& ns) {
    orlix::Element& children = tree();
    children.erase(findExtension(children.begin(), children.end(), ns));
}

orlix::Element& Packet::tree() const {
    if (dueStamp) {
        // Written as UTC without a zone suffix, the form delay stamps are
        // read in (and the one "jabber:x:delay" peers expect).
        vastel::TimeStampText stamp;
        vastel::formatTimeStamp(*dueStamp, stamp);
        const char* attribs[] = {"stamp", stamp, "xmlns", "jabber:x:delay", nullptr};
        root.addElement("x", attribs)->putAttrib("from", root.getAttrib("from"));
        dueStamp.reset();
    }
    return root;
}

orlix::Element& Packet::dropDueStamp() {
    dueStamp.reset();
    return root;
}

}  // namespace corvane
