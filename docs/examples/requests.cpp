// Requests and their answers, subscriptions by path query, and the answers
// the session gives by itself.

#include <iostream>

#include <corvane/Session.h>
#include <orlix/xpath/Query.h>

//! [namespace]
// An iq get with an empty query of that namespace; the answer, whatever its
// type, reaches the handler once.
void askServerVersion(corvane::Session& session) {
    session.queryNamespace(
        "jabber:iq:version",
        [](const orlix::Element& iq) {
            const orlix::Element* query = iq.findElement("query");
            if (iq.cmpAttrib("type", "result") && query)
                std::cout << query->getChildCData("name") << ' ' << query->getChildCData("version") << '\n';
            else
                std::cout << "no version: " << iq.toString() << '\n';
        },
        "example.org");
}
//! [namespace]

//! [tracking]
// A request built by hand: take an id, wait for it, then send.
void setPrivateData(corvane::Session& session) {
    const std::string id = session.getNextID();
    corvane::Packet request("iq");
    request.setID(id);
    request.getBaseElement().putAttrib("type", "set");
    orlix::Element* query = request.getBaseElement().addElement("query", nullptr);
    query->putAttrib("xmlns", "jabber:iq:private");
    query->addElement("notes", "remember the milk", false)->putAttrib("xmlns", "example:notes");

    session.registerIQ(id, [](const orlix::Element& answer) {
        if (!answer.cmpAttrib("type", "result")) std::cerr << "not stored: " << answer.toString() << '\n';
    });
    session << request;
}
//! [tracking]

//! [xpath]
// Persistent subscriptions: every received headline, and every message the
// application sends. The queries belong to the session.
class Monitor {
public:
    explicit Monitor(corvane::Session& session) : session(session) {
        headlines = session.registerXPath(
            "/message[@type='headline']/body",
            [](const orlix::Element& message) { std::cout << "news: " << message.getChildCData("body") << '\n'; },
            true);
        sent = session.registerXPath(
            "/message", [](const orlix::Element& message) { std::cout << "sent " << message.toString() << '\n'; },
            false);
    }
    ~Monitor() {
        session.unregisterXPath(headlines, true);
        session.unregisterXPath(sent, false);
    }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

private:
    corvane::Session& session;
    orlix::XPath::Query* headlines;
    orlix::XPath::Query* sent;
};
//! [xpath]

//! [invalid]
bool subscribe(corvane::Session& session, const std::string& path, const corvane::Session::Handler& handler) {
    try {
        session.registerXPath(path, handler, true);
        return true;
    } catch (const orlix::XPath::Query::Invalid&) {
        return false;  // the reason has been written to standard error
    }
}
//! [invalid]

//! [answers]
// What the session answers by itself, filled in by the application.
void describeClient(corvane::Session& session) {
    session.sigVersionRequest.connect([](std::string& name, std::string& version, std::string& os) {
        name = "Balcony";
        version = "2.0";  // the session appends " (powered by corvane ...)"
        os = "Linux";
    });
    session.sigLastRequest.connect([](std::string& seconds) { seconds = "42"; });
    // Listed in the answer to disco#info requests.
    session.addFeature("jabber:iq:version");
    session.addFeature("jabber:iq:last");
    // Every other query iq is the application's.
    session.sigIQ.connect([](const orlix::Element& iq) { std::cout << "query: " << iq.toString() << '\n'; });
}
//! [answers]

int main() {
    corvane::Session session;
    describeClient(session);
    Monitor monitor(session);
    return subscribe(session, "/presence[@type='error']", [](const orlix::Element&) {}) ? 0 : 1;
}
