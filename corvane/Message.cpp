/*
 * Turns received message elements into typed messages and builds new ones, replies and event
 * notices. The type and time stamp are worked out at construction and kept beside the tree, while
 * body, subject and thread are read from the tree on each call. Setters write to the tree through
 * getBaseElement, which first appends a delay stamp that is still due; the text getters use
 * rootAsIs and leave it pending. The default date format is one static string shared by all
 * messages.
 */
#include <corvane/Message.h>

#include <ctime>
#include <string_view>
#include <utility>

#include <orlix/CDATA.h>

namespace corvane {

namespace {

// Indexed by Message::Type. Views, so that reading a received type compares
// lengths before bytes.
constexpr std::string_view typeTexts[] = {"normal", "error", "chat", "groupchat", "headline"};

std::string_view typeText(Message::Type type) {
    // The sign is tested before the cast, so a negative value never becomes an index; a value such
    // as 7 is written as "normal".
    return type >= 0 && static_cast<unsigned int>(type) < Message::numTypes ? typeTexts[type] : "normal";
}

Message::Type readType(const std::string& text) {
    for (unsigned int type = 0; type < Message::numTypes; ++type)
        if (text == typeTexts[type]) return static_cast<Message::Type>(type);
    return Message::Normal;
}

const std::string& noText() {
    // Static because attributeOf hands out a reference: a temporary empty string would be gone
    // before the caller read it.
    static const std::string empty;
    return empty;
}

// The attribute's value without a copy; "" when it is absent.
const std::string& attributeOf(const orlix::Element& element, const char* name) {
    const std::string* value = element.findAttrib(name);
    return value ? *value : noText();
}

// One conversion of the scan format "%Nd": white space is skipped, then at
// most width characters of an optional sign and digits are taken. False, and
// nothing taken, when no digit follows.
bool scanNumber(const char*& at, int width, int& number) {
    while (*at == ' ' || (*at >= '\t' && *at <= '\r')) ++at;
    const char* next = at;
    const bool negative = *next == '-';
    if (*next == '-' || *next == '+') {
        // A sign uses up one character of the width: "-12" read with width 2 gives -1 and leaves
        // the "2".
        ++next;
        --width;
    }
    const char* digits = next;
    int value = 0;
    for (; width > 0 && *next >= '0' && *next <= '9'; ++next, --width) value = value * 10 + (*next - '0');
    // Compared with the place after the sign, so a sign alone counts as no number.
    if (next == digits) return false;
    number = negative ? -value : value;
    at = next;
    return true;
}

// A "jabber:x:delay" stamp such as 20020304T05:06:07, read as UTC the way
// the scan format "%4d%2d%2dT%2d:%2d:%2d" reads it: the first field or
// separator that is not there ends the reading, and the fields after it stay
// 0. Out-of-range fields carry over as mktime would carry them (month 13 is
// January of the next year).
long readStamp(const std::string& stamp) {
    std::tm utc{};
    struct Field {
        char separator;  // what must come before the number; '\0' for nothing
        int width;
        int* number;
    };
    // The date fields follow one another without separators, so their widths do the cutting:
    // "20020304T05:06:07" gives 2002, 3 and 4. The stamp "20020304" ends at the missing "T" and
    // means midnight.
    const Field fields[] = {{'\0', 4, &utc.tm_year}, {'\0', 2, &utc.tm_mon}, {'\0', 2, &utc.tm_mday},
                            {'T', 2, &utc.tm_hour},  {':', 2, &utc.tm_min},  {':', 2, &utc.tm_sec}};
    const char* at = stamp.c_str();
    for (const Field& field : fields) {
        if (field.separator != '\0') {
            if (*at != field.separator) break;
            ++at;
        }
        if (!scanNumber(at, field.width, *field.number)) break;
    }
    // std::tm counts years from 1900 and months from 0, so 2002 becomes 102 and March becomes 2.
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    // timegm takes the fields as UTC; mktime would shift them by the local zone.
    return static_cast<long>(timegm(&utc));
}

std::string& dateTimeFormat() {
    static std::string format("%c");
    return format;
}

const char* const delayNamespace = "jabber:x:delay";
const char* const eventNamespace = "jabber:x:event";

}  // namespace

Message::Message(const orlix::Element& element) : Message(orlix::Element(element)) {}

// Asking for the tree appends a due stamp at once, so a message built this way holds its delay
// extension from the start.
Message::Message(orlix::Element&& element) : Message(std::move(element), StampWhenShown()) { getBaseElement(); }

// The Packet base is built before the fields, so rootAsIs already shows the moved tree when the
// type is read.
Message::Message(orlix::Element&& element, StampWhenShown)
    : Packet(std::move(element)), messageType(readType(attributeOf(rootAsIs(), "type"))), timestamp(0) {
    const orlix::Element* delay = findX(delayNamespace);
    const std::string& stamp = delay ? attributeOf(*delay, "stamp") : noText();
    if (!stamp.empty()) {
        timestamp = readStamp(stamp);
        return;
    }
    // One clock reading serves both, so the stamp in the tree agrees with getDateTime_.
    timestamp = static_cast<long>(std::time(nullptr));
    addDelayStamp(static_cast<std::time_t>(timestamp));
}

Message::Message(const std::string& to, const std::string& body, Type type, bool escaped)
    : Packet("message"), messageType(type), timestamp(static_cast<long>(std::time(nullptr))) {
    setTo(to);
    if (!body.empty()) getBaseElement().addElement("body", body, escaped);
    setType(type);
}

const std::string Message::getBody() const { return rootAsIs().getChildCData("body"); }

const std::string Message::getSubject() const { return rootAsIs().getChildCData("subject"); }

const std::string Message::getThread() const { return rootAsIs().getChildCData("thread"); }

const std::string Message::getDateTime(const std::string& format) const {
    const std::string& used = format.empty() ? dateTimeFormat() : format;
    auto when = static_cast<std::time_t>(timestamp);
    std::tm local;
    if (!localtime_r(&when, &local)) return std::string();
    char buffer[1024];
    // strftime returns 0 when the text and its terminator do not fit in the buffer, which makes
    // the result empty.
    std::size_t length = std::strftime(buffer, sizeof buffer, used.c_str(), &local);
    return std::string(buffer, length);
}

void Message::setDateTimeFormat(const std::string& format) { dateTimeFormat() = format; }

const std::string& Message::getDateTimeFormat() { return dateTimeFormat(); }

void Message::setType(Type type) {
    getBaseElement().putAttrib("type", std::string(typeText(type)));
    messageType = type;
}

void Message::setChildText(const std::string& name, const std::string& text, bool escaped) {
    orlix::Element* child = getBaseElement().findElement(name);
    if (!child) {
        getBaseElement().addElement(name, text, escaped);
        return;
    }
    for (orlix::Node* node : *child)
        if (node->getType() == orlix::Node::ntCDATA)
            static_cast<orlix::CDATA*>(node)->setText(text.data(), text.size(), escaped);
}

void Message::setBody(const std::string& text, bool escaped) { setChildText("body", text, escaped); }

void Message::setSubject(const std::string& text) { setChildText("subject", text, false); }

void Message::setThread(const std::string& text) { setChildText("thread", text, false); }

void Message::requestEvent(const std::string& event) {
    // Requests for several events share one extension, found by its namespace.
    orlix::Element* x = findX(eventNamespace);
    if (!x) x = addX(eventNamespace);
    x->addElement(event, nullptr);
}

void Message::requestDelivered() { requestEvent("delivered"); }

void Message::requestDisplayed() { requestEvent("displayed"); }

void Message::requestComposing() { requestEvent("composing"); }

Message Message::replyTo(const std::string& body) const {
    // Built without a body and given one below, since the constructor would leave out an empty
    // body.
    Message reply(getFrom(), std::string(), messageType, false);
    reply.getBaseElement().addElement("body", body, false);
    std::string thread = getThread();
    if (!thread.empty()) reply.setThread(thread);
    return reply;
}

Message Message::eventNotice(const std::string& event) const {
    Message notice(getFrom(), std::string(), messageType, false);
    std::string thread = getThread();
    if (!thread.empty()) notice.setThread(thread);
    orlix::Element* x = notice.addX(eventNamespace);
    x->addElement(event, nullptr);
    // Names the message the notice is about, so that its sender can match the two.
    x->addElement("id", getID(), false);
    return notice;
}

Message Message::delivered() const { return eventNotice("delivered"); }

Message Message::displayed() const { return eventNotice("displayed"); }

Message Message::composing() const { return eventNotice("composing"); }

}  // namespace corvane
