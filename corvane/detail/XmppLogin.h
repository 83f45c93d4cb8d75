#pragma once

#include <memory>
#include <string>
#include <vector>

#include <corvane/detail/SaslMechanism.h>
#include <orlix/Element.h>

// The session's state for the XMPP 1.0 login of RFC 6120 (STARTTLS, SASL,
// resource binding) and what a server's <stream:features> offer. The steps
// themselves are members of Session (SessionFeatures.cpp, SessionSasl.cpp,
// SessionBinding.cpp).

namespace corvane::detail {

constexpr char tlsNamespace[] = "urn:ietf:params:xml:ns:xmpp-tls";
constexpr char bindNamespace[] = "urn:ietf:params:xml:ns:xmpp-bind";
constexpr char sessionNamespace[] = "urn:ietf:params:xml:ns:xmpp-session";

// One <stream:features> element as the login reads it.
struct StreamFeatures {
    bool received = false;                // the stream has sent its features
    bool startTls = false;                // STARTTLS offered
    bool tlsRequired = false;             // STARTTLS offered and marked <required/>
    std::vector<std::string> mechanisms;  // SASL mechanism names, in the server's order
    bool bind = false;                    // resource binding offered
    bool sessionRequired = false;         // an RFC 3921 session offered without <optional/>
    bool streamManagement = false;        // XEP-0198 stream management (urn:xmpp:sm:3) offered
};

// Reads the children the login knows; everything else is skipped.
StreamFeatures readFeatures(const orlix::Element& features);

// The defined condition of a SASL <failure/>, of the <error/> of an iq or of
// a stream error, whatever namespace it is in: the name of the first child
// element other than <text/>; "" when none.
std::string conditionOf(const orlix::Element& error);
// "condition" or "condition: text" (the <text/> child's); an error in the
// old style, without children, gives its own text.
std::string describeCondition(const orlix::Element& error);

// Where the login of one connection stands.
struct XmppLogin {
    enum Step {
        Idle,              // nothing under way
        AwaitFeatures,     // waiting for the stream's features
        PeekFeatures,      // a legacy login starts before the next stanza or at the end of the push
        StartTls,          // <starttls/> sent
        Tls,               // <proceed/> received; the application runs TLS
        RegistrationForm,  // registration fields asked for
        Registration,      // registration sent
        Authenticating,    // SASL exchange under way
        Binding,           // bind request sent
        StartingSession,   // session request sent
        Resuming           // stream management's <resume/> sent instead of binding
    };

    Step step = Idle;
    StreamFeatures features;     // of the current stream
    bool encrypted = false;      // TLS is up on this connection
    bool authenticated = false;  // SASL succeeded on this connection
    bool bound = false;          // the login is complete: the stream carries stanzas
    // Bytes pushed into the session are TLS records it cannot read (after
    // <proceed/> until tlsStarted(), and after tlsFailed()).
    bool unreadable = false;
    std::string requestID;        // the id of the login's iq request that awaits its answer; "" when none
    bool requestLeaving = false;  // a login request is being sent; its id is not known yet
    unsigned round = 0;           // which connect() this login belongs to; see Session::forgetLogin
    std::unique_ptr<SaslMechanism> mechanism;
};

}  // namespace corvane::detail
