/*
 * Drives a session with scripted server bytes and turns its signals into text lines, so that a
 * test can compare a whole exchange with a list of strings. The constructor subscribes before
 * anything is sent; serve() pushes bytes in, the handlers append to log, and take() hands the
 * lines over. open() and logIn() bring the session to a known state and discard the lines up to
 * there. The free functions at the end build expected lines in the handlers' wording, so both have
 * to change together.
 */
#include "support/SessionFixture.h"

#include <algorithm>

namespace test {

// The stream element stays open, since the stanzas served later are its children. Its id is what
// the "connected" line shows.
const char* const serverHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='host'>";

// Kept as separate strings because each text sent gets its own log line, so out(clientHeader)
// gives three lines.
const std::vector<std::string> clientHeader = {
    "<stream:stream to='", "host", "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>"};

namespace {

// An item with two groups reads like "joe@host 'Joe' [Work,Home]"; one without groups ends in
// "[]".
std::string describe(const corvane::Roster::Item& item) {
    std::string text = item.getJID() + " '" + item.getNickname() + "' [";
    for (auto group = item.begin(); group != item.end(); ++group) text += (group == item.begin() ? "" : ",") + *group;
    return text + "]";
}

std::string describe(const corvane::Message& message) {
    return message.getFrom() + " type=" + std::to_string(message.getType()) + " body=" + message.getBody();
}

}  // namespace

// The handlers build their text while the signal runs, so a line keeps the state of that moment
// even if the roster item changes afterwards.
SessionFixture::SessionFixture() {
    using orlix::Element;
    testling.sigParserError.connect([this](int code, const std::string& message) {
        log.push_back("parser-error " + std::to_string(code) + " " + message);
    });
    testling.sigTransmitXML.connect([this](const char* text) { log.push_back(std::string("out ") + text); });
    // A stanza can leave two lines, this one and the "out" line of its text; refused() expects
    // both.
    testling.sigTransmitPacket.connect(
        [this](const corvane::Packet& packet) { log.push_back("packet " + packet.toString()); });
    testling.sigConnected.connect([this](const Element& root) { log.push_back("connected " + root.getAttrib("id")); });
    testling.sigDisconnected.connect([this] { log.push_back("disconnected"); });
    testling.sigStreamError.connect([this](const std::string& condition, const std::string& text) {
        log.push_back("stream-error " + condition + " " + text);
    });
    testling.sigMessage.connect(
        [this](const corvane::Message& message) { log.push_back("message " + describe(message)); });
    testling.sigIQ.connect([this](const Element& iq) { log.push_back("iq " + iq.toString()); });
    testling.sigMyPresence.connect(
        [this](const corvane::Presence& presence) { log.push_back("my-presence " + presence.toString()); });
    // Presence types are logged as their enum numbers, so renumbering the enum would change the
    // expected lines.
    testling.sigPresence.connect([this](const corvane::Presence& presence, corvane::Presence::Type previous) {
        log.push_back("presence " + presence.toString() + " previous=" + std::to_string(previous));
    });
    testling.sigPresenceRequest.connect(
        [this](const corvane::Presence& presence) { log.push_back("presence-request " + presence.toString()); });
    testling.sigUnsubscribed.connect(
        [this](const corvane::Presence& presence) { log.push_back("unsubscribed " + presence.toString()); });
    testling.sigOtherStanza.connect([this](const Element& stanza) { log.push_back("other " + stanza.toString()); });
    testling.sigAuthError.connect(
        [this](int code, const char* text) { log.push_back("auth-error " + std::to_string(code) + " " + text); });
    testling.sigRoster.connect([this](const Element& query) { log.push_back("roster " + query.toString()); });

    corvane::Roster& roster = testling.roster();
    roster.sigRefresh.connect([this] { log.push_back("refresh"); });
    roster.sigItemRemoving.connect(
        [this](const corvane::Roster::Item& item) { log.push_back("item-removing " + describe(item)); });
    roster.sigItemChanging.connect(
        [this](const corvane::Roster::Item& item) { log.push_back("item-changing " + describe(item)); });
    roster.sigItemChanged.connect(
        [this](const corvane::Roster::Item& item) { log.push_back("item-changed " + describe(item)); });
    roster.sigItemAdded.connect(
        [this](const corvane::Roster::Item& item) { log.push_back("item-added " + describe(item)); });
    roster.sigItemPresence.connect([this](const std::string& jid, bool available, corvane::Presence::Type previous) {
        log.push_back("item-presence " + jid + (available ? " online" : " offline") +
                      " previous=" + std::to_string(previous));
    });
}

void SessionFixture::serve(const std::string& bytes) {
    // A chunk of 0 must not reach the loop, where a step of 0 would never end. With chunk 7,
    // sixteen bytes go in as 7, 7 and 2. An empty string still causes one push of length 0 here,
    // but none in the loop.
    if (chunk == 0) {
        testling.push(bytes.data(), static_cast<long>(bytes.size()));
        return;
    }
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        testling.push(bytes.data() + at, static_cast<long>(std::min(chunk, bytes.size() - at)));
}

std::vector<std::string> SessionFixture::take() {
    std::vector<std::string> taken;
    // Swapping hands the lines over without copying them and leaves log empty for the next step.
    taken.swap(log);
    return taken;
}

// The header goes through serve(), so chunk applies to it too. Lines logged before the call are
// dropped as well; take() them first if they matter.
void SessionFixture::open(corvane::Session::AuthType method, bool createAccount, bool autoLogin) {
    testling.connect("host", method, "joe", "work", "secret", createAccount, autoLogin);
    serve(serverHeader);
    log.clear();
}

void SessionFixture::logIn() {
    open(corvane::Session::Password);
    // The id has to match the session's login request, so this relies on a session that has used
    // no earlier id.
    serve("<iq type='result' id='j1'/>");
    log.clear();
}

std::vector<std::string> out(const std::vector<std::string>& texts) {
    std::vector<std::string> lines;
    for (const std::string& text : texts) lines.push_back("out " + text);
    return lines;
}

// Tests compare exact text, so attribute order and quotes matter. With an empty to the attribute
// is left out: refused("a1") has id='a1' followed directly by type='error'.
std::vector<std::string> refused(const std::string& id, const std::string& to) {
    const std::string text = "<iq id='" + id + "'" + (to.empty() ? "" : " to='" + to + "'") +
                             " type='error'><error type='cancel'>"
                             "<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>";
    return {"packet " + text, "out " + text};
}

// The first vector is taken by value, so the caller's own copy stays unchanged and the same vector
// may be passed twice.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace test
