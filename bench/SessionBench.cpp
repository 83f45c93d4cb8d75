// A logged-in Session taking the whole stream through push, as an
// application with a filled roster, the usual slots and five path queries.
#include <memory>
#include <stdexcept>

#include <corvane/Session.h>

#include "Scenario.h"

namespace bench {
namespace {

const char* const incomingQueries[] = {
    "/message[@type='chat']/body", "/presence[@type='unavailable']", "/iq[@type='get']/query", "/message/x",
    "//body",
};

// The value of the id attribute of an XML text, in either quote.
std::string idOf(const std::string& text) {
    for (const char* marker : {"id='", "id=\""}) {
        std::size_t at = text.find(marker);
        if (at == std::string::npos) continue;
        at += 4;
        return text.substr(at, text.find(text[at - 1], at) - at);
    }
    throw std::runtime_error("no id in " + text);
}

class LoggedInSession : public sigc::trackable {
public:
    explicit LoggedInSession(const Context& context) : stanzaPieces(context.stream.stanzaPieces(4096)) {
        session.sigTransmitXML.connect(sigc::mem_fun(*this, &LoggedInSession::onTransmit));
        session.sigMessage.connect([this](const corvane::Message&) { ++messages; });
        session.sigPresence.connect([this](const corvane::Presence&, corvane::Presence::Type) { ++presences; });
        for (const char* query : incomingQueries)
            session.registerXPath(query, [this](const orlix::Element&) { ++matches; }, true);

        recording = true;
        session.connect("example.net", corvane::Session::Automatic, "me", "bench", "secret", false, true);
        push(context.stream.header);
        push("<iq type='result' id='" + idOf(lastSent) +
             "'><query xmlns='jabber:iq:auth'><username>me</username><password/><resource/></query></iq>");
        push("<iq type='result' id='" + idOf(lastSent) + "'/>");
        std::string roster = "<iq type='result' id='" + idOf(lastSent) + "'><query xmlns='jabber:iq:roster'>";
        for (int contact = 0; contact < StreamShape().contacts; ++contact)
            roster += "<item jid='" + contactJID(contact) + "' name='User " + std::to_string(contact) +
                      "' subscription='both'><group>Friends</group></item>";
        push(roster + "</query></iq>");
        recording = false;
        if (session.getConnState() != corvane::Session::Connected)
            throw std::runtime_error("the benchmark session did not log in");
        if (session.roster().size() != StreamShape().contacts)
            throw std::runtime_error("the benchmark session's roster is not filled");
    }
    ~LoggedInSession() { session.disconnect(); }

    void run() {
        for (const std::string& piece : stanzaPieces) session.push(piece.data(), static_cast<long>(piece.size()));
        consume(messages + presences + matches + transmitted);
    }

private:
    void push(const std::string& text) { session.push(text.data(), static_cast<long>(text.size())); }
    void onTransmit(const char* text) {
        ++transmitted;
        if (recording) lastSent = text;
    }

    std::vector<std::string> stanzaPieces;
    corvane::Session session;
    bool recording = false;
    std::string lastSent;
    std::size_t transmitted = 0, messages = 0, presences = 0, matches = 0;
};

Registrar sessionPush(40, {"Session::push", "floor-tree", "stanza", [](const Context& context) {
                               auto session = std::make_shared<LoggedInSession>(context);
                               return Workload{context.stream.stanzas.size(), [session] { session->run(); }};
                           }});

}  // namespace
}  // namespace bench
