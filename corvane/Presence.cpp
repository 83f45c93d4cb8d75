/*
 * Reads a presence element into a type and a show value, and writes them as a "type" attribute and
 * a "show" child. When reading, the type is settled first, because the meaning of the show text
 * depends on it. Both are kept as fields beside the tree, while status and priority are read from
 * the tree on each call. The setters leave defaults out, so an ordinary available presence stays
 * short.
 */
#include <corvane/Presence.h>

#include <cstddef>
#include <string_view>
#include <utility>

namespace corvane {

namespace {

// Indexed by Presence::Type; Available is never written. Views, so that
// reading a received text compares lengths before bytes.
constexpr std::string_view typeTexts[] = {"subscribe", "unsubscribe", "subscribed", "unsubscribed",
                                          "",          "unavailable", "error",      "invisible"};
// Indexed by Presence::Show.
constexpr std::string_view showTexts[] = {"", "offline", "online", "chat", "away", "xa", "dnd"};

template <std::size_t N>
std::string textOf(const std::string_view (&texts)[N], int value) {
    // A value outside the table gives an empty text instead of a read past its end.
    return std::string(value >= 0 && static_cast<std::size_t>(value) < N ? texts[value] : std::string_view());
}

Presence::Type readType(const std::string& text) {
    if (text.empty()) return Presence::Available;
    for (int type = Presence::Subscribe; type <= Presence::Invisible; ++type)
        if (type != Presence::Available && text == typeTexts[type]) return static_cast<Presence::Type>(type);
    // An unknown type such as "away" ends here, and so does "Error", as the comparison is exact.
    return Presence::Unavailable;
}

Presence::Show readShow(Presence::Type type, const std::string& text) {
    if (type == Presence::Error) return Presence::Offline;
    if (type == Presence::Available && (text.empty() || text == "online")) return Presence::Online;
    if (type == Presence::Unavailable && (text.empty() || text == "offline")) return Presence::Offline;
    // "online" and "offline" only count for the type they describe.
    for (int show = Presence::Chat; show <= Presence::DND; ++show)
        if (text == showTexts[show]) return static_cast<Presence::Show>(show);
    // With type Available, an unmatched text such as "offline" gives Invalid; with Subscribe and
    // no text the result is Offline.
    return type == Presence::Available ? Presence::Invalid : Presence::Offline;
}

}  // namespace

Presence::Presence(const orlix::Element& element) : Presence(orlix::Element(element)) {}

Presence::Presence(orlix::Element&& element) : Packet(std::move(element)), showState(), presenceType() {
    const orlix::Element& stanza = rootAsIs();
    const std::string* typeText = stanza.findAttrib("type");
    presenceType = typeText ? readType(*typeText) : Available;
    showState = readShow(presenceType, stanza.getChildCData("show"));
}

Presence::Presence(const std::string& jid, Type type, Show show, const std::string& status, const std::string& priority)
    : Packet("presence"), showState(show), presenceType(type) {
    if (!jid.empty()) setTo(jid);
    setType(type);
    setStatus(status);
    setShow(show);
    setPriority(priority);
}

const std::string Presence::getShow_str() const { return textOf(showTexts, showState); }

const std::string Presence::getStatus() const {
    std::string status = rootAsIs().getChildCData("status");
    // The text of the "error" child stands in for a missing or empty status.
    return status.empty() ? rootAsIs().getChildCData("error") : status;
}

int Presence::getPriority() const {
    // An unavailable presence reports -1 whatever its "priority" child holds.
    return presenceType == Unavailable ? -1 : rootAsIs().getChildCDataAsInt("priority", 0);
}

void Presence::setType(Type type) {
    if (type != Available) getBaseElement().putAttrib("type", textOf(typeTexts, type));
    presenceType = type;
}

void Presence::setShow(Show show) {
    // Online and Offline need no child: readShow returns them for an empty text with type
    // Available and Unavailable.
    if (show > Online) getBaseElement().addElement("show", textOf(showTexts, show), false);
    showState = show;
}

void Presence::setStatus(const std::string& status) {
    if (!status.empty()) getBaseElement().addElement("status", status, false);
}

void Presence::setPriority(const std::string& priority) {
    // "0" is left out because getPriority passes 0 as the value for a missing child.
    if (priority != "0") getBaseElement().addElement("priority", priority, false);
}

}  // namespace corvane
