#include <corvane/Session.h>

#include <corvane/ErrorCondition.h>
#include <corvane/StreamManagement.h>
#include <corvane/detail/XmppLogin.h>
#include <vastel/detail/toInt.h>

// The server's <stream:features> and what the login does with them. The
// XMPP 1.0 login (RFC 6120) runs STARTTLS, restarts the stream after TLS and
// after SASL, and ends every failure by closing the stream; the legacy login
// learns here whether the server takes a credential before TLS.

namespace corvane {

using detail::XmppLogin;

namespace {

// A stream of version 1.0 or later announces its features (RFC 6120 4.3.2).
bool announcesFeatures(const orlix::Element* root) { return root && vastel::toInt(root->getAttrib("version"), 0) >= 1; }

}  // namespace

void detail::XmppLoginDeleter::operator()(XmppLogin* login) const { delete login; }

XmppLogin& Session::login() {
    if (!xmppLogin) xmppLogin.reset(new XmppLogin);
    return *xmppLogin;
}

// The state object stays, so that a step whose signal made a slot reconnect
// still holds a valid reference. Its round moves on, so that the answers to
// the requests of the login forgotten change nothing.
void Session::forgetLogin() {
    if (!xmppLogin) return;
    const unsigned next = xmppLogin->round + 1;
    *xmppLogin = XmppLogin();
    xmppLogin->round = next;
}

bool Session::serverRequiresTls() const { return xmppLogin && xmppLogin->features.tlsRequired; }

// A legacy login looks for the server's features before its first request:
// it waits for them when the stream says they come, and otherwise looks at
// the rest of the bytes that brought the stream's root (Prosody sends its
// features there even to a stream without a version).
void Session::onStreamStarted() {
    // A stream that the XMPP 1.0 login restarted goes on with that login.
    if (xmppLogin && xmppLogin->step == XmppLogin::AwaitFeatures) return;
    if (loginOnStart && authType != Sasl)
        login().step = announcesFeatures(streamRoot) ? XmppLogin::AwaitFeatures : XmppLogin::PeekFeatures;
    else
        continueStream();
}

void Session::startLogin() {
    XmppLogin& state = login();
    if (state.step != XmppLogin::Idle) return;
    if (authType != Sasl) {
        if (state.features.tlsRequired)
            refuseLegacyLogin();
        else if (!state.features.received && announcesFeatures(streamRoot))
            state.step = XmppLogin::AwaitFeatures;
        else
            beginLogin();
        return;
    }
    if (!announcesFeatures(streamRoot)) {
        abandonLogin(-1,
                     "the server's stream has no version 1.0, so it offers neither STARTTLS nor SASL: "
                     "it needs a legacy login method",
                     Ending{Ending::Kind::NoSafeLogin, "", "the server offers no TLS", 0});
        return;
    }
    state.step = XmppLogin::AwaitFeatures;
    if (encryptedTransport) state.encrypted = true;
    if (state.features.received) takeFeatures();
}

void Session::startPendingLogin() {
    if (!xmppLogin || xmppLogin->step != XmppLogin::PeekFeatures) return;
    xmppLogin->step = XmppLogin::Idle;
    if (loginUnderWay()) beginLogin();
}

// Until the XMPP 1.0 login has bound a resource the server has nothing to
// send but the negotiation: on the clear stream anyone on the path may have
// written the rest, and before SASL and binding it would be dispatched to an
// account that is not logged in (RFC 6120 5.4.3.3, 6.4.6, 7.2).
bool Session::outsideNegotiation(const orlix::Element& stanza) const {
    if (authType != Sasl || !loginOnStart || !xmppLogin || xmppLogin->bound) return false;
    const std::string& name = stanza.getName();
    if (name == "stream:features" || ErrorCondition::isStreamError(stanza)) return false;
    if (xmppLogin->step == XmppLogin::Resuming) return !stanza.cmpAttrib("xmlns", StreamManagement::xmlns);
    if (stanza.cmpAttrib("xmlns", detail::tlsNamespace)) return name != "proceed" && name != "failure";
    if (stanza.cmpAttrib("xmlns", ErrorCondition::saslNamespace))
        return name != "challenge" && name != "success" && name != "failure";
    // Resuming a stream (XEP-0198) takes the place of binding, after SASL.
    if (stanza.cmpAttrib("xmlns", StreamManagement::xmlns))
        return !xmppLogin->authenticated || (name != "resumed" && name != "failed" && name != "enabled");
    // The answer to the login's own request: registration, bind or session.
    if (name != "iq" || !isAnswer(stanza, std::string())) return true;
    if (xmppLogin->requestLeaving) return false;
    const std::string& awaited = xmppLogin->requestID;
    return awaited.empty() || !stanza.cmpAttrib("id", awaited);
}

bool Session::readsNothing() const { return xmppLogin && xmppLogin->unreadable; }

// From connect() until the resource is bound; a stream that has started
// without a login step under way has no login (autoLogin came too late).
bool Session::saslLoginUnderWay() const {
    if (authType != Sasl || !loginOnStart || (xmppLogin && xmppLogin->bound)) return false;
    if (connState != Registering && connState != Connecting && connState != Authenticating) return false;
    return !streamOpen || (xmppLogin && xmppLogin->step != XmppLogin::Idle);
}

void Session::reportLoginCutOff() {
    // A slot that reconnected from an earlier signal of this end has heard
    // of it already, and the new stream's login has not failed.
    if (!endingOwed || ending.kind == Ending::Kind::None) return;
    std::string reason = "the server closed the stream during the login";
    if (ending.kind == Ending::Kind::StreamError) {
        reason = "the server ended the stream with an error during the login: " + ending.condition;
        if (!ending.text.empty()) reason += ": " + ending.text;
    } else if (ending.kind == Ending::Kind::MalformedStream || ending.kind == Ending::Kind::LimitCrossed) {
        reason = "the server's stream broke off the login: " + ending.text;
    }
    sigAuthError(-1, reason.c_str());
}

void Session::negotiate(const orlix::Element& stanza) {
    if (!loginUnderWay()) return;
    if (stanza.getName() == "stream:features") {
        onFeatures(stanza);
    } else if (!xmppLogin) {
        return;
    } else if (xmppLogin->step == XmppLogin::PeekFeatures) {
        startPendingLogin();
    } else if (authType == Sasl) {
        if (stanza.cmpAttrib("xmlns", detail::tlsNamespace))
            onTlsAnswer(stanza);
        else if (stanza.cmpAttrib("xmlns", ErrorCondition::saslNamespace))
            onSasl(stanza);
    }
}

void Session::onFeatures(const orlix::Element& offer) {
    XmppLogin& state = login();
    state.features = detail::readFeatures(offer);
    const bool waiting = state.step == XmppLogin::AwaitFeatures || state.step == XmppLogin::PeekFeatures;
    if (authType == Sasl) {
        if (state.step == XmppLogin::AwaitFeatures) takeFeatures();
    } else if (state.features.tlsRequired) {
        // Also when the login went out already: a method that waits for the
        // server's offer has not sent its credential yet, and never will.
        if (waiting || loginOnStart) refuseLegacyLogin();
    } else if (waiting) {
        state.step = XmppLogin::Idle;
        beginLogin();
    }
}

void Session::refuseLegacyLogin() {
    login().step = XmppLogin::Idle;
    connState = Connecting;
    sigAuthError(-1,
                 "the server requires TLS (STARTTLS) before any login: the legacy login sends no "
                 "credential; log in with Session::Sasl");
}

void Session::takeFeatures() {
    XmppLogin& state = login();
    const detail::StreamFeatures& offer = state.features;
    if (state.authenticated) {
        if (!resumeStream()) bindResource();
        return;
    }
    if (!state.encrypted) {
        const bool canStartTls = !sigStartTls.empty();
        if (offer.startTls && canStartTls) {
            state.step = XmppLogin::StartTls;
            transmitText("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
            return;
        }
        if (offer.startTls && (!allowPlaintext || offer.tlsRequired)) {
            const char* const noTlsLayer = "the server offers STARTTLS, but no slot of sigStartTls sets up TLS";
            abandonLogin(-1, noTlsLayer, Ending{Ending::Kind::Tls, "", noTlsLayer, 0});
            return;
        }
        if (!allowPlaintext) {
            abandonLogin(-1,
                         "the server offers no STARTTLS: the login sends no credential over an unencrypted stream "
                         "(setAllowPlaintext allows one)",
                         Ending{Ending::Kind::NoSafeLogin, "", "the server offers no TLS", 0});
            return;
        }
    }
    if (connState != Registering) {
        startSasl();
    } else if (!state.encrypted) {
        // The form carries the password as it is, like PLAIN.
        const char* const reason = "registration sends the password in plain text: the session registers only over TLS";
        abandonLogin(-1, reason, Ending{Ending::Kind::NoSafeLogin, "", reason, 0});
    } else {
        requestRegistrationForm();
    }
}

void Session::onTlsAnswer(const orlix::Element& answer) {
    XmppLogin& state = login();
    if (state.step != XmppLogin::StartTls) return;
    if (answer.getName() == "proceed") {
        state.step = XmppLogin::Tls;
        state.unreadable = true;
        // Every byte after </proceed> is a TLS record.
        reset();
        sigStartTls();
    } else if (answer.getName() == "failure") {
        abandonLogin(-1, "the server refused to start TLS",
                     Ending{Ending::Kind::Tls, "", "the server refused to start TLS", 0});
    }
}

void Session::tlsStarted() {
    if (!xmppLogin || xmppLogin->step != XmppLogin::Tls || !loginUnderWay()) return;
    xmppLogin->encrypted = true;
    xmppLogin->unreadable = false;
    restartStream();
}

void Session::tlsFailed(const std::string& reason) {
    if (closed || connState == Disconnected) return;
    const bool waitingForTls = xmppLogin && xmppLogin->step == XmppLogin::Tls;
    // Without TLS under the stream there is nothing that could fail.
    if (!waitingForTls && !encryptedTransport && !(xmppLogin && xmppLogin->encrypted)) return;
    const bool loginFailed = waitingForTls || saslLoginUnderWay();
    XmppLogin& state = login();
    state.step = XmppLogin::Idle;
    state.mechanism.reset();
    // The connection carries TLS records that nobody can read or write now:
    // not even the closing tag can go out, nor anything a slot sends, and
    // nothing more that is pushed is parsed.
    state.unreadable = true;
    recordEnd(Ending{Ending::Kind::Tls, "", reason, 0});
    connState = Disconnected;
    streamOpen = false;
    closed = true;
    endRequests();
    // The server may still keep the stream for resumption.
    streamManagementEnded(true);
    if (loginFailed) sigAuthError(-1, ("TLS failed: " + reason).c_str());
    reportEnd();
}

// After TLS (RFC 6120 5.4.3.3) and after SASL (6.4.6) both sides start a new
// stream over the same connection; nothing of the old one is parsed again.
void Session::restartStream() {
    XmppLogin& state = login();
    state.features = detail::StreamFeatures();
    state.step = XmppLogin::AwaitFeatures;
    reset();
    sendStreamHeader();
}

void Session::abandonLogin(int code, const std::string& reason, Ending end) {
    XmppLogin& state = login();
    state.step = XmppLogin::Idle;
    state.mechanism.reset();
    recordEnd(std::move(end));
    disconnect();
    sigAuthError(code, reason.c_str());
    reportEnd();
}

}  // namespace corvane
