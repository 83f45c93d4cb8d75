#pragma once

#include <string>

#include <corvane/Packet.h>
#include <orlix/Element.h>
#include <vastel/Api.h>

namespace corvane {

/// A `<presence/>` stanza with its type and show state. Both are worked out once
/// at construction (or set through setType and setShow) and are not re-read
/// when the element is changed through getBaseElement(); status and priority
/// are read from the element on every call.
class CORVANE_API Presence : public Packet {
public:
    /// The "type" attribute; Available has none. Values outside the named ones
    /// write an empty attribute.
    enum Type : int {
        Subscribe = 0,     ///< "subscribe": asks to see the recipient's presence
        Unsubscribe = 1,   ///< "unsubscribe": stops seeing the recipient's presence
        Subscribed = 2,    ///< "subscribed": grants a subscription request
        Unsubscribed = 3,  ///< "unsubscribed": refuses or cancels a subscription
        Available = 4,     ///< no "type": the sender is online
        Unavailable = 5,   ///< "unavailable": the sender went offline
        Error = 6,         ///< "error": a bounced presence
        Invisible = 7      ///< "invisible": online without being seen
    };

    /// The text of the "show" child; Invalid and values outside the named ones
    /// have the empty text.
    enum Show : int {
        Invalid = 0,  ///< an available presence with an unknown show text
        Offline = 1,  ///< "offline": not available (also every error presence)
        Online = 2,   ///< "online": available with no other state; sent without a "show" child
        Chat = 3,     ///< "chat": free for chat
        Away = 4,     ///< "away"
        XA = 5,       ///< "xa": extended away
        DND = 6       ///< "dnd": do not disturb
    };

    /// A received presence. An absent or empty "type" is Available, an unknown
    /// one (such as "probe") Unavailable; the show follows from the type and the
    /// first "show" child. The element is copied unchanged.
    explicit Presence(const orlix::Element& element);
    /// As above, taking element's tree over instead of copying it; element is
    /// left empty.
    explicit Presence(orlix::Element&& element);
    /// A presence to send: "to" only when jid is not empty, then setType,
    /// setStatus, setShow and setPriority in that order.
    Presence(const std::string& jid, Type type, Show show, const std::string& status, const std::string& priority);

    /// The type worked out at construction or stored by setType.
    Type getType() const { return presenceType; }
    /// The show state worked out at construction or stored by setShow.
    Show getShow() const { return showState; }
    /// The text of the stored show.
    const std::string getShow_str() const;
    /// The first "status" child's text, or when that is empty the first
    /// "error" child's; "" when neither has any.
    const std::string getStatus() const;
    /// -1 for an Unavailable presence; otherwise the leading integer of the
    /// first "priority" child, clamped to the int range (0 without one).
    int getPriority() const;

    /// Writes the "type" attribute unless type is Available (an existing
    /// attribute then stays); stores type in every case.
    void setType(Type type);
    /// Appends a "show" child for the states above Online; stores show in every
    /// case. Setting it twice leaves two children.
    void setShow(Show show);
    /// Appends a "status" child unless status is empty.
    void setStatus(const std::string& status);
    /// Appends a "priority" child unless priority is exactly "0" (an empty
    /// priority still gets a child).
    void setPriority(const std::string& priority);

private:
    Show showState;
    Type presenceType;
};

}  // namespace corvane
