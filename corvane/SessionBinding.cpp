#include <corvane/Session.h>

#include <corvane/JID.h>
#include <corvane/StanzaError.h>

#include <corvane/detail/XmppLogin.h>

// The iq steps of the XMPP 1.0 login: XEP-0077 registration between TLS and
// SASL, then resource binding (RFC 6120 7) and, where the server still
// requires it, the RFC 3921 session. Like the legacy login they go out as
// text, so outgoing path queries and sigTransmitPacket never see the
// registration's password.

namespace corvane {

using detail::XmppLogin;

namespace {

const char* const registerNamespace = "jabber:iq:register";

}  // namespace

// Whether iq is the result the current step waits for; that answer of type
// error ends the login. The request tracker passes on only the answer to the
// step's own request, from the server (a get or set with its id is none), and
// sendLoginRequest only while the login that asked is the current one.
bool Session::stepSucceeded(const orlix::Element& iq) {
    if (!loginUnderWay()) return false;
    if (iq.cmpAttrib("type", "result")) return true;
    const XmppLogin::Step step = login().step;
    const Ending::Kind refused = step == XmppLogin::RegistrationForm || step == XmppLogin::Registration
                                     ? Ending::Kind::RegistrationRefused
                                     : Ending::Kind::BindRefused;
    if (const orlix::Element* error = iq.findElement("error")) {
        // The code as the legacy login gives it (the condition's legacy code
        // when the server sends none), with the condition and the server's text.
        const StanzaError stanzaError(iq);
        abandonLogin(stanzaError.getCode(), detail::describeCondition(*error),
                     Ending{refused, stanzaError.getCondition(), stanzaError.getText(), stanzaError.getCode()});
    } else
        abandonLogin(-1, iq.toString(), Ending{refused, "", "the server's answer is neither a result nor an error", 0});
    return false;
}

void Session::sendLoginRequest(orlix::Element& iq, void (Session::*onAnswer)(const orlix::Element&)) {
    // Answers to the requests of an earlier connection's login are left
    // alone: connect() starts a new round. The round, not the request's id,
    // is what the handler compares, because the id is given only as the
    // request leaves, and an answer may arrive from inside the sending.
    const unsigned round = login().round;
    // Only this request's answer passes before the login is complete (see
    // outsideNegotiation). Its id is known once the request has left; an
    // answer pushed from inside the sending is taken by the tracker alone.
    login().requestLeaving = true;
    try {
        sendRequest(
            iq,
            [this, round, onAnswer](const orlix::Element& answer) {
                if (login().round != round) return;
                login().requestID.clear();
                (this->*onAnswer)(answer);
            });
    } catch (...) {
        login().requestLeaving = false;
        throw;
    }
    login().requestLeaving = false;
    login().requestID = iq.getAttrib("id");
}

// The fields asked for first (XEP-0077 3.1): a server that has in-band
// registration answers with them whether or not its features list it.
void Session::requestRegistrationForm() {
    orlix::Element iq = newRequest("get", std::string(), registerNamespace);
    login().step = XmppLogin::RegistrationForm;
    sendLoginRequest(iq, &Session::onRegistrationForm);
}

void Session::onRegistrationForm(const orlix::Element& iq) {
    if (!stepSucceeded(iq)) return;
    orlix::Element request = newRequest("set", std::string(), registerNamespace);
    orlix::Element* query = request.findElement("query");
    query->addElement("username", username, false);
    query->addElement("password", password, false);
    login().step = XmppLogin::Registration;
    connState = Authenticating;
    sendLoginRequest(request, &Session::onRegistered);
}

void Session::onRegistered(const orlix::Element& iq) {
    if (!stepSucceeded(iq)) return;
    connState = Connecting;
    startSasl();
}

void Session::bindResource() {
    XmppLogin& state = login();
    if (!state.features.bind) {
        const char* const reason = "the server offers no resource binding after SASL";
        abandonLogin(-1, reason, Ending{Ending::Kind::BindRefused, "", reason, 0});
        return;
    }
    orlix::Element iq = newRequest("set", std::string(), detail::bindNamespace, "bind");
    // Without a resource of its own the session takes the one the server makes up.
    if (!resource.empty()) iq.findElement("bind")->addElement("resource", resource, false);
    state.step = XmppLogin::Binding;
    sendLoginRequest(iq, &Session::onBound);
}

void Session::onBound(const orlix::Element& iq) {
    if (!stepSucceeded(iq)) return;
    const orlix::Element* bind = iq.findElement("bind");
    const std::string jid = bind ? bind->getChildCData("jid") : std::string();
    if (jid.empty()) {
        abandonLogin(-1, "the server's answer to resource binding names no JID: " + iq.toString(),
                     Ending{Ending::Kind::BindRefused, "", "the server's answer to resource binding names no JID", 0});
        return;
    }
    // The server may choose the resource, not the account: an address of
    // another account would make every later stanza speak for it.
    if (JID::compare(JID::getUserHost(jid), username + "@" + server) != 0) {
        const std::string reason =
            "the server bound " + jid + ", an address of another account than " + username + "@" + server;
        abandonLogin(-1, reason, Ending{Ending::Kind::BindRefused, "", reason, 0});
        return;
    }
    localJID = jid;
    XmppLogin& state = login();
    if (!state.features.sessionRequired) {
        completeLogin();
        return;
    }
    orlix::Element request = newRequest("set", std::string(), detail::sessionNamespace, "session");
    state.step = XmppLogin::StartingSession;
    sendLoginRequest(request, &Session::onSessionStarted);
}

void Session::onSessionStarted(const orlix::Element& iq) {
    if (!stepSucceeded(iq)) return;
    completeLogin();
}

void Session::completeLogin() {
    XmppLogin& state = login();
    state.step = XmppLogin::Idle;
    state.bound = true;
    enableStreamManagement();
    loggedIn();
}

}  // namespace corvane
