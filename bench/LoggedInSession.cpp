/*
 * Plays the server's side of a login with canned stanzas, so that a client session reaches its
 * connected state with a filled roster. Each answer has to carry the id of the request it replies
 * to, so the transmit slot keeps the session's last text and the next answer is built from the id
 * found in it. The same capture later serves callers that need the id of a request they trigger
 * themselves.
 */
#include "LoggedInSession.h"

#include <stdexcept>

#include "StreamGenerator.h"

namespace bench {

namespace {

const char* const incomingQueries[] = {
    "/message[@type='chat']/body", "/presence[@type='unavailable']", "/iq[@type='get']/query", "/message/x", "//body",
};

}  // namespace

std::string idOf(const std::string& text) {
    for (const char* marker : {"id='", "id=\""}) {
        std::size_t at = text.find(marker);
        if (at == std::string::npos) continue;
        // Both markers are four characters long, so text[at - 1] is the opening quote and the
        // value ends at the next quote of that kind. In "<iq id='a1'>" the marker is at 4, the
        // value starts at 8, the closing quote is at 10, and "a1" is returned.
        at += 4;
        return text.substr(at, text.find(text[at - 1], at) - at);
    }
    throw std::runtime_error("no id in " + text);
}

std::string rosterQuery(int first, int count) {
    std::string query = "<query xmlns='jabber:iq:roster'>";
    // A count of 0 skips the loop and leaves an empty query element, which serves as an empty
    // roster.
    for (int contact = first; contact < first + count; ++contact)
        query += "<item jid='" + contactJID(contact) + "' name='User " + std::to_string(contact) +
                 "' subscription='both'><group>Friends</group></item>";
    return query + "</query>";
}

std::string rosterIQ(const std::string& type, const std::string& id, int first, int count) {
    return "<iq type='" + type + "' id='" + id + "'>" + rosterQuery(first, count) + "</iq>";
}

StanzaWatch::StanzaWatch(corvane::Session& session, bool withQueries) {
    session.sigMessage.connect([this](const corvane::Message&) { ++messages; });
    session.sigPresence.connect([this](const corvane::Presence&, corvane::Presence::Type) { ++presences; });
    if (withQueries)
        for (const char* query : incomingQueries)
            session.registerXPath(
                query, [this](const orlix::Element&) { ++matches; }, true);
}

LoggedInSession::LoggedInSession(const std::string& streamHeader, const std::string& rosterQuery, int rosterSize,
                                 bool withQueries)
    : watch(session, withQueries) {
    // Must precede connect, or the first request's id would not be captured.
    session.sigTransmitXML.connect(sigc::mem_fun(*this, &LoggedInSession::onTransmit));

    // The automatic method first asks what the server offers, then sends the
    // digest; the login's result makes the session fetch the roster.
    recording = true;
    session.connect("example.net", corvane::Session::Automatic, "me", "bench", "secret", false, true);
    std::string id = answer(streamHeader);
    id = answer("<iq type='result' id='" + id +
                "'><query xmlns='jabber:iq:auth'><username>me</username><digest/><resource/></query></iq>");
    id = answer("<iq type='result' id='" + id + "'/>");
    // Uses push, not answer, because no later step needs an id.
    push("<iq type='result' id='" + id + "'>" + rosterQuery + "</iq>");
    recording = false;
    if (session.getConnState() != corvane::Session::Connected)
        throw std::runtime_error("the benchmark session did not log in");
    if (session.roster().size() != rosterSize) throw std::runtime_error("the benchmark session's roster is not filled");
}

LoggedInSession::~LoggedInSession() { session.disconnect(); }

void LoggedInSession::onTransmit(const char* text) {
    ++transmitted;
    // The text is copied only while an id is wanted; otherwise a transmission costs just the
    // count.
    if (recording) lastSent = text;
}

std::string LoggedInSession::answer(const std::string& text) {
    // The session must send its next request during this push, with recording already on, or
    // lastSent still holds the earlier text.
    push(text);
    return idOf(lastSent);
}

std::string LoggedInSession::sentID(const std::function<void()>& send) {
    recording = true;
    send();
    recording = false;
    return idOf(lastSent);
}

}  // namespace bench
