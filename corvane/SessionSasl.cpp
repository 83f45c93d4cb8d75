#include <corvane/Session.h>

#include <corvane/ErrorCondition.h>
#include <corvane/detail/SaslCrypto.h>
#include <corvane/detail/XmppLogin.h>

// The SASL exchange of the XMPP 1.0 login (RFC 6120 6): <auth/> with the
// chosen mechanism's initial response, a <response/> to every <challenge/>,
// then <success/> or <failure/>. Payloads travel as base64 text. Like the
// legacy login the elements go out as text, so neither outgoing path queries
// nor sigTransmitPacket see them.

namespace corvane {

using detail::XmppLogin;

namespace {

std::string listed(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return list.empty() ? "none" : list;
}

// The element's payload; false when its text is not base64. "=" stands for
// an empty payload (RFC 6120 6.4.2).
bool payloadOf(const orlix::Element& element, std::string& payload) {
    const std::string text = element.getCDATA();
    if (text == "=") {
        payload.clear();
        return true;
    }
    return detail::decodeBase64(text, payload);
}

std::string saslElement(orlix::Element element, const std::string& payload) {
    element.putAttrib("xmlns", ErrorCondition::saslNamespace);
    const std::string encoded = detail::encodeBase64(payload);
    if (!encoded.empty()) element.addCDATA(encoded.data(), static_cast<long>(encoded.size()), false);
    return element.toString();
}

}  // namespace

void Session::abandonSasl(const detail::SaslError& error) {
    abandonLogin(-1, error.what(), Ending{error.kind(), error.condition(), error.what(), 0});
}

void Session::startSasl() {
    XmppLogin& state = login();
    std::string initial;
    try {
        state.mechanism = detail::chooseSaslMechanism(state.features.mechanisms, state.encrypted, username, password);
        if (state.mechanism) initial = state.mechanism->start();
    } catch (const detail::SaslError& error) {
        abandonSasl(error);
        return;
    }
    if (!state.mechanism) {
        const std::string reason = "no SASL mechanism to log in with: the server offers " +
                                   listed(state.features.mechanisms) +
                                   "; the session uses SCRAM-SHA-256, SCRAM-SHA-1 and, over TLS only, PLAIN";
        abandonLogin(-1, reason, Ending{Ending::Kind::NoSafeLogin, "", reason, 0});
        return;
    }
    orlix::Element auth("auth", nullptr);
    auth.putAttrib("mechanism", state.mechanism->name());
    state.step = XmppLogin::Authenticating;
    connState = Authenticating;
    transmitText(saslElement(auth, initial));
}

void Session::onSasl(const orlix::Element& element) {
    XmppLogin& state = login();
    if (state.step != XmppLogin::Authenticating) return;
    const std::string& name = element.getName();
    if (name == "failure") {
        // The one condition that says the credential was wrong gets the code
        // a legacy server gives it.
        const std::string condition = detail::conditionOf(element);
        const int code = condition == "not-authorized" ? 401 : 0;
        abandonLogin(code, detail::describeCondition(element),
                     Ending{Ending::Kind::AuthenticationRefused, condition, element.getChildCData("text"), code});
        return;
    }
    const bool challenge = name == "challenge";
    if (!challenge && name != "success") return;

    std::string payload, response;
    if (!payloadOf(element, payload)) {
        const std::string reason = "the server's SASL " + name + " is not base64: " + element.getCDATA();
        abandonLogin(-1, reason, Ending{Ending::Kind::MalformedStream, "", reason, 0});
        return;
    }
    try {
        if (challenge)
            response = state.mechanism->respond(payload);
        else
            state.mechanism->succeed(payload);
    } catch (const detail::SaslError& error) {
        abandonSasl(error);
        return;
    }
    if (challenge) {
        transmitText(saslElement(orlix::Element("response", nullptr), response));
        return;
    }
    state.mechanism.reset();
    state.authenticated = true;
    restartStream();
}

}  // namespace corvane
