#pragma once

#include <functional>
#include <string>

#include <corvane/Session.h>

namespace bench {

// What a typical application does with every stanza a session receives:
// counting slots on sigMessage and sigPresence and, when asked, the five
// typical incoming path queries.
class StanzaWatch : public sigc::trackable {
public:
    StanzaWatch(corvane::Session& session, bool withQueries);
    std::size_t counted() const { return messages + presences + matches; }

private:
    std::size_t messages = 0, presences = 0, matches = 0;
};

// A client Session logged in on the generated stream's header, its roster
// filled by the answer to its roster request (rosterQuery, a query element
// holding rosterSize items), with a counting slot on sigTransmitXML and a
// StanzaWatch.
class LoggedInSession : public sigc::trackable {
public:
    LoggedInSession(const std::string& streamHeader, const std::string& rosterQuery, int rosterSize, bool withQueries);
    LoggedInSession(const LoggedInSession&) = delete;
    LoggedInSession& operator=(const LoggedInSession&) = delete;
    ~LoggedInSession();

    void push(const std::string& text) { session.push(text.data(), static_cast<long>(text.size())); }
    corvane::Session& get() { return session; }
    // Calls send and returns the id of the last text the session sent meanwhile.
    std::string sentID(const std::function<void()>& send);
    // Everything the slots counted, to keep their work observable.
    std::size_t counted() const { return transmitted + watch.counted(); }

private:
    void onTransmit(const char* text);
    // Pushes text and returns the id of the last text the session sent.
    std::string answer(const std::string& text);

    corvane::Session session;
    StanzaWatch watch;
    bool recording = false;
    std::string lastSent;
    std::size_t transmitted = 0;
};

// The value of the first id attribute of an XML text, in either quote;
// throws std::runtime_error when there is none.
std::string idOf(const std::string& text);
// A roster query element holding items for contacts first .. first+count-1.
std::string rosterQuery(int first, int count);
// An iq of that type and id around rosterQuery(first, count).
std::string rosterIQ(const std::string& type, const std::string& id, int first, int count);

}  // namespace bench
