#pragma once

#include <string>

#include <orlix/Element.h>
#include <vastel/Api.h>

namespace corvane {

/// A stanza: owns one root element (`<message/>`, `<presence/>`, `<iq/>`, ...) and
/// gives typed access to what every stanza shares. Copies are deep. Nothing
/// checks the root's name.
class CORVANE_API Packet {
public:
    /// A root element named name, with no attributes and no children.
    explicit Packet(const std::string& name);
    /// A deep copy of element.
    explicit Packet(const orlix::Element& element);

    ///@{
    /// The "from", "to" and "id" attributes; "" when absent.
    const std::string getFrom() const;
    const std::string getTo() const;
    const std::string getID() const;
    ///@}
    /// Text of the first "error" child; "" when there is none.
    const std::string getError() const;
    /// The leading integer of the "error" child's "code" attribute, clamped to
    /// the int range; 0 without an "error" child, a code or digits.
    int getErrorCode() const;
    /// The serialised root element.
    const std::string toString() const;

    ///@{
    /// Create or replace the "from", "to" or "id" attribute, even with an
    /// empty value.
    void setFrom(const std::string& from);
    void setTo(const std::string& to);
    void setID(const std::string& id);
    ///@}

    ///@{
    /// Appends an empty "x" child (with "xmlns" set to ns in the second form)
    /// and returns it; the packet owns it.
    orlix::Element* addX();
    orlix::Element* addX(const std::string& ns);
    ///@}
    /// The first direct child element, whatever its name, whose "xmlns" is ns;
    /// null when there is none. The packet owns it, even when reached through
    /// a const packet.
    orlix::Element* findX(const std::string& ns) const;
    /// Deletes the child findX would return, if any.
    void eraseX(const std::string& ns);

    ///@{
    /// The root element, owned by the packet; changes made through it are
    /// changes of the packet.
    orlix::Element& getBaseElement() { return root; }
    const orlix::Element& getBaseElement() const { return root; }
    ///@}

private:
    orlix::Element root;
};

}  // namespace corvane
