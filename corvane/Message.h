#pragma once

#include <string>

#include <corvane/Packet.h>
#include <orlix/Element.h>
#include <vastel/Api.h>

namespace corvane {

/// A `<message/>` stanza with its type and time stamp, typed access to body,
/// subject and thread, replies, and the "jabber:x:event" notices.
class CORVANE_API Message : public Packet {
public:
    /// The "type" attribute. Values outside the named ones write "normal".
    enum Type : int {
        Normal = 0,     ///< "normal": a single message, also the default
        Error = 1,      ///< "error": a bounced message carrying an "error" child
        Chat = 2,       ///< "chat": one line of a conversation
        Groupchat = 3,  ///< "groupchat": a message to or from a conference room
        Headline = 4    ///< "headline": news or an alert that expects no reply
    };
    /// The number of named types.
    static constexpr unsigned int numTypes = 5;

    /// A received message. An absent, empty or unknown "type" (compared
    /// exactly) is Normal; the attribute itself stays as it was. The time stamp
    /// is read as UTC from a "jabber:x:delay" extension with a non-empty
    /// "stamp"; without one it is the current time, and a new "jabber:x:delay"
    /// extension records it (its "from" the message's "from", its stamp UTC in
    /// the form 20020304T05:06:07).
    explicit Message(const orlix::Element& element);
    /// As above, taking element's tree over instead of copying it; element is
    /// left empty.
    explicit Message(orlix::Element&& element);
    /// A message to send: "to" (even when empty), a "body" child unless body is
    /// empty (unescaped first when escaped is set), and always a "type"
    /// attribute. The time stamp is the current time.
    Message(const std::string& to, const std::string& body, Type type, bool escaped);

    ///@{
    /// Texts of the first "body", "subject" and "thread" children; "" when absent.
    const std::string getBody() const;
    const std::string getSubject() const;
    const std::string getThread() const;
    ///@}
    /// The type worked out at construction or stored by setType.
    Type getType() const { return messageType; }
    /// The time stamp as local time, formatted as strftime does with format, or
    /// with the class-wide format when format is empty; "" when the text would
    /// be longer than 1023 characters.
    const std::string getDateTime(const std::string& format) const;
    /// The time stamp in seconds since 1970-01-01 00:00:00 UTC.
    long getDateTime_() const { return timestamp; }
    ///@{
    /// The class-wide format of getDateTime, initially "%c". It is shared by
    /// every message and every thread.
    static void setDateTimeFormat(const std::string& format);
    static const std::string& getDateTimeFormat();
    ///@}

    /// Writes the "type" attribute and stores type unchanged.
    void setType(Type type);
    /// Appends a "body" child when there is none; otherwise replaces the text
    /// of every text node of the first one (a "body" without text stays empty).
    /// The text is unescaped first when escaped is set.
    void setBody(const std::string& text, bool escaped);
    ///@{
    /// As setBody for "subject" and "thread", never unescaping.
    void setSubject(const std::string& text);
    void setThread(const std::string& text);
    ///@}
    ///@{
    /// Append an empty "delivered", "displayed" or "composing" child to the
    /// message's "jabber:x:event" extension, adding the extension when missing.
    void requestDelivered();
    void requestDisplayed();
    void requestComposing();
    ///@}

    /// A reply to this message's "from" with the same type, a "body" child
    /// (even an empty one, stored verbatim) and the thread when there is one.
    Message replyTo(const std::string& body) const;
    ///@{
    /// Event notices to this message's "from", with its type and thread and a
    /// "jabber:x:event" extension holding the event ("delivered",
    /// "displayed" or "composing") and an "id" child with this message's
    /// "id" ("" when absent).
    Message delivered() const;
    Message displayed() const;
    Message composing() const;
    ///@}

private:
    friend class Session;

    // The received-message constructor the session fires sigMessage with:
    // the delay stamp it may add is only appended when the tree is shown
    // (see Packet::addDelayStamp), so it costs nothing when no slot looks.
    struct StampWhenShown {};
    Message(orlix::Element&& element, StampWhenShown);

    void setChildText(const std::string& name, const std::string& text, bool escaped);
    void requestEvent(const std::string& event);
    Message eventNotice(const std::string& event) const;

    Type messageType;
    long timestamp;
};

}  // namespace corvane
