#pragma once

#include <functional>
#include <string>

#include <corvane/Session.h>

namespace bench {

// A client Session logged in on the generated stream's header, its roster
// filled by the answer to its roster request (rosterQuery, a query element
// holding rosterSize items), with counting slots on
// sigMessage, sigPresence and sigTransmitXML and, when asked, the five
// typical incoming path queries.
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
    std::size_t counted() const { return transmitted + messages + presences + matches; }

private:
    void onTransmit(const char* text);
    // Pushes text and returns the id of the last text the session sent.
    std::string answer(const std::string& text);

    corvane::Session session;
    bool recording = false;
    std::string lastSent;
    std::size_t transmitted = 0, messages = 0, presences = 0, matches = 0;
};

// A roster query element holding items for contacts first .. first+count-1.
std::string rosterQuery(int first, int count);
// An iq of that type and id around rosterQuery(first, count).
std::string rosterIQ(const std::string& type, const std::string& id, int first, int count);

}  // namespace bench
