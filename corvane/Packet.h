#pragma once

#include <ctime>
#include <optional>
#include <string>

#include <orlix/Element.h>
#include <vastel/Api.h>

namespace corvane {

/// A stanza: owns one root element (`<message/>`, `<presence/>`, `<iq/>`, ...) and
/// gives typed access to what every stanza shares. Copies are deep; moves
/// take the tree over. Nothing checks the root's name.
class CORVANE_API Packet {
public:
    /// A root element named name, with no attributes and no children.
    explicit Packet(const std::string& name);
    /// A deep copy of element.
    explicit Packet(const orlix::Element& element);
    /// Takes element's tree over instead of copying it; element is left
    /// empty (as Element's moving constructor leaves it).
    explicit Packet(orlix::Element&& element);
    /// A deep copy of other's tree.
    Packet(const Packet& other);
    /// Replaces the tree with a deep copy of other's.
    Packet& operator=(const Packet& other);
    /// Takes other's tree over.
    Packet(Packet&& other) = default;
    /// Takes other's tree over.
    Packet& operator=(Packet&& other) = default;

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
    orlix::Element& getBaseElement() { return tree(); }
    const orlix::Element& getBaseElement() const { return tree(); }
    ///@}

protected:
    /// Has a "jabber:x:delay" extension recording when (as UTC, the root's
    /// "from" as its "from") appended to the root before anything shows or
    /// changes the root's children: getBaseElement, toString, the extension
    /// members, setFrom and copies append it first, so no one can tell it
    /// from one appended at once. Nothing is appended while nobody looks.
    void addDelayStamp(std::time_t when) { dueStamp = when; }
    /// The root without a delay stamp that is still due, for reading its
    /// attributes or a child by its name ("body", "error", ...): the stamp is
    /// an "x" extension, never such a child, and need not be appended for it.
    const orlix::Element& rootAsIs() const { return root; }

private:
    friend class Session;

    // The root for members that show or change its children, with a delay
    // stamp that is due appended first.
    orlix::Element& tree() const;
    // The root as it is, for the session, which hands a received tree on to
    // the path queries: a delay stamp still due is dropped, not appended.
    orlix::Element& dropDueStamp();

    // Mutable for const readers that append a due stamp: the tree they show
    // is the one the packet always stood for.
    mutable orlix::Element root;
    // The time of a delay stamp still to be appended to root.
    mutable std::optional<std::time_t> dueStamp;
};

}  // namespace corvane
