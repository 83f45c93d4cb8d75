#pragma once

#include <string>

#include <vastel/Api.h>

namespace corvane {

/// How a stream (one connection attempt) ended: a plain value. A Session
/// reports it with Session::sigEnded; the connection object adds the kinds
/// that only it can see (settings, certificate, connection lost).
struct CORVANE_API Ending {
    /// The cause, one per way a stream can end.
    enum class Kind : int {
        None = 0,               ///< not ended
        Settings,               ///< the settings were refused before any byte left
        Certificate,            ///< the server's certificate failed verification
        Tls,                    ///< TLS set-up, handshake or connection failed (Session::tlsFailed)
        NoSafeLogin,            ///< no safe way to log in offered: no TLS, no usable SASL mechanism or
                                ///< exchange, credentials SASL cannot carry
        AuthenticationRefused,  ///< the server refused the credentials, or did not prove it knows them
        RegistrationRefused,    ///< in-band registration refused
        BindRefused,            ///< resource binding or the session refused, or a bound JID of another account
        StreamError,            ///< the server ended the stream with a stream error
        MalformedStream,        ///< the received bytes are not well-formed XML, or break the protocol
                                ///< (stream management's counts included)
        LimitCrossed,           ///< a stanza crossed the stream's size, depth or node limits, or the
                                ///< stanzas the server left unacknowledged crossed stream management's
                                ///< limits
        ClosedByServer,         ///< the server closed its stream (closing tag) without an error
        ClosedByApplication,    ///< the application closed the stream (Session::disconnect)
        ConnectionLost          ///< the transport ended without a stream end (Session::connectionLost)
    };

    /// The cause; None while the stream lives.
    Kind kind = Kind::None;
    /// The protocol condition where one exists ("not-authorized",
    /// "host-unknown", a SCRAM server error such as "invalid-proof"); "" otherwise.
    std::string condition;
    /// The server's `<text/>`, or the library's own sentence; "" when none.
    std::string text;
    /// The legacy code (XEP-0086: 401, 409...) where one exists; 0 otherwise.
    int legacyCode = 0;
};

/// One line for a person: what happened, then the condition and the text
/// where there are some, e.g. "authentication refused: not-authorized (wrong
/// password)" or "TLS failed: certificate has expired". Never empty.
CORVANE_API std::string describe(const Ending& ending);

}  // namespace corvane
