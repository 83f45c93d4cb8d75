#pragma once

#include <string>

#include <corvane/Packet.h>
#include <orlix/Element.h>
#include <vastel/Api.h>

namespace corvane {

// A <presence/> stanza with its type and show state. Both are worked out once
// at construction (or set through setType and setShow) and are not re-read
// when the element is changed through getBaseElement(); status and priority
// are read from the element on every call.
class CORVANE_API Presence : public Packet {
public:
    // The "type" attribute; Available has none. Values outside the named ones
    // write an empty attribute.
    enum Type : int {
        Subscribe = 0,
        Unsubscribe = 1,
        Subscribed = 2,
        Unsubscribed = 3,
        Available = 4,
        Unavailable = 5,
        Error = 6,
        Invisible = 7
    };

    // The text of the "show" child; Invalid and values outside the named ones
    // have the empty text.
    enum Show : int {
        Invalid = 0,
        Offline = 1,
        Online = 2,
        Chat = 3,
        Away = 4,
        XA = 5,
        DND = 6
    };

    // A received presence. An absent or empty "type" is Available, an unknown
    // one (such as "probe") Unavailable; the show follows from the type and the
    // first "show" child. The element is copied unchanged.
    explicit Presence(const orlix::Element& element);
    // A presence to send: "to" only when jid is not empty, then setType,
    // setStatus, setShow and setPriority in that order.
    Presence(const std::string& jid, Type type, Show show, const std::string& status,
             const std::string& priority);

    Type getType() const { return type; }
    Show getShow() const { return show; }
    // The text of the stored show.
    const std::string getShow_str() const;
    // The first "status" child's text, or when that is empty the first
    // "error" child's; "" when neither has any.
    const std::string getStatus() const;
    // -1 for an Unavailable presence; otherwise the leading integer of the
    // first "priority" child, clamped to the int range (0 without one).
    int getPriority() const;

    // Writes the "type" attribute unless type is Available (an existing
    // attribute then stays); stores type in every case.
    void setType(Type type);
    // Appends a "show" child for the states above Online; stores show in every
    // case. Setting it twice leaves two children.
    void setShow(Show show);
    // Appends a "status" child unless status is empty.
    void setStatus(const std::string& status);
    // Appends a "priority" child unless priority is exactly "0" (an empty
    // priority still gets a child).
    void setPriority(const std::string& priority);

private:
    Show show;
    Type type;
};

}  // namespace corvane
