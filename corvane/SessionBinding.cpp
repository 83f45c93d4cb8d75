#include <corvane/Session.h>

#include <corvane/detail/XmppLogin.h>

// The iq steps of the XMPP 1.0 login: XEP-0077 registration between TLS and
// SASL, then resource binding (RFC 6120 7) and, where the server still
// requires it, the RFC 3921 session. Like the legacy login they go out as
// text, so outgoing path queries and sigTransmitPacket never see the
// registration's password.

namespace corvane {

using detail::XmppLogin;

// Whether iq is the result the current step waits for. Only the answer to
// the request of the current step counts: answers to earlier steps and
// connections are left alone. That answer of any type but result ends the
// login.
bool Session::stepSucceeded(const orlix::Element& iq) {
    if (!xmppLogin || connState == Disconnected || connState == Connected || xmppLogin->request.empty() ||
        iq.getAttrib("id") != xmppLogin->request)
        return false;
    if (iq.cmpAttrib("type", "result")) return true;
    if (const orlix::Element* error = iq.findElement("error"))
        abandonLogin(Packet(iq).getErrorCode(), detail::describeCondition(*error));
    else
        abandonLogin(-1, iq.toString());
    return false;
}

void Session::sendLoginRequest(const orlix::Element& iq, void (Session::*onAnswer)(const orlix::Element&)) {
    login().request = iq.getAttrib("id");
    // Registered before the request leaves, so that an answer delivered from
    // inside sigTransmitXML still finds it.
    registerIQ(login().request, sigc::mem_fun(*this, onAnswer));
    sigTransmitXML(iq.toString().c_str());
}

// The fields asked for first (XEP-0077 3.1): a server that has in-band
// registration answers with them whether or not its features list it.
void Session::requestRegistrationForm() {
    orlix::Element iq = newRequest("get");
    iq.findElement("query")->putAttrib("xmlns", "jabber:iq:register");
    login().step = XmppLogin::RegistrationForm;
    sendLoginRequest(iq, &Session::onRegistrationForm);
}

void Session::onRegistrationForm(const orlix::Element& iq) {
    if (!stepSucceeded(iq)) return;
    orlix::Element request = newRequest("set");
    orlix::Element* query = request.findElement("query");
    query->putAttrib("xmlns", "jabber:iq:register");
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
        abandonLogin(-1, "the server offers no resource binding after SASL");
        return;
    }
    orlix::Element iq("iq", nullptr);
    iq.putAttrib("type", "set");
    iq.putAttrib("id", getNextID());
    orlix::Element* bind = iq.addElement("bind", nullptr);
    bind->putAttrib("xmlns", detail::bindNamespace);
    // Without a resource of its own the session takes the one the server makes up.
    if (!resource.empty()) bind->addElement("resource", resource, false);
    state.step = XmppLogin::Binding;
    sendLoginRequest(iq, &Session::onBound);
}

void Session::onBound(const orlix::Element& iq) {
    if (!stepSucceeded(iq)) return;
    const orlix::Element* bind = iq.findElement("bind");
    const std::string jid = bind ? bind->getChildCData("jid") : std::string();
    if (jid.empty()) {
        abandonLogin(-1, "the server's answer to resource binding names no JID: " + iq.toString());
        return;
    }
    localJID = jid;
    XmppLogin& state = login();
    if (!state.features.sessionRequired) {
        state.step = XmppLogin::Idle;
        loggedIn();
        return;
    }
    orlix::Element request("iq", nullptr);
    request.putAttrib("type", "set");
    request.putAttrib("id", getNextID());
    request.addElement("session", nullptr)->putAttrib("xmlns", detail::sessionNamespace);
    state.step = XmppLogin::StartingSession;
    sendLoginRequest(request, &Session::onSessionStarted);
}

void Session::onSessionStarted(const orlix::Element& iq) {
    if (!stepSucceeded(iq)) return;
    login().step = XmppLogin::Idle;
    loggedIn();
}

}  // namespace corvane
