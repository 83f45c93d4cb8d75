// The login methods and account registration.

#include <iostream>

#include <corvane/Session.h>

//! [methods]
// Plain text password: for servers that offer nothing better, or over TLS.
void loginWithPassword(corvane::Session& session) {
    session.connect("example.org", corvane::Session::Password, "juliet", "balcony", "secret", false, true);
}

// SHA-1 of the stream id and the password: the password never travels.
void loginWithDigest(corvane::Session& session) {
    session.connect("example.org", corvane::Session::Digest, "juliet", "balcony", "secret", false, true);
}

// The hash chain over the token and sequence the server hands out.
void loginWithZeroKnowledge(corvane::Session& session) {
    session.connect("example.org", corvane::Session::ZeroKnowledge, "juliet", "balcony", "secret", false,
                    true);
}

// Asks the server first and takes zero-knowledge, then digest, then password.
void loginAutomatically(corvane::Session& session) {
    session.connect("example.org", corvane::Session::Automatic, "juliet", "balcony", "secret", false, true);
}
//! [methods]

//! [register]
// Registers the account ("jabber:iq:register"), then logs in with it.
void registerAccount(corvane::Session& session) {
    session.sigAuthError.connect([](int code, const char* text) {
        std::cerr << "registration or login refused (" << code << "): " << text << '\n';
    });
    session.connect("example.org", corvane::Session::Automatic, "juliet", "balcony", "secret", true, true);
}
//! [register]

//! [deferred]
// Opens the stream without logging in; sigConnected fires as soon as the
// server's stream has started, and a second connect with autoLogin set
// starts the login on that stream.
void loginWhenStreamStarts(corvane::Session& session) {
    session.sigConnected.connect([&session](const orlix::Element& streamRoot) {
        if (session.getConnState() != corvane::Session::Connected) {
            std::cout << "stream id " << streamRoot.getAttrib("id") << '\n';
            session.connect("example.org", corvane::Session::Digest, "juliet", "balcony", "secret", false,
                            true);
        }
    });
    session.connect("example.org", corvane::Session::Digest, "juliet", "balcony", "secret", false, false);
}
//! [deferred]

int main() {
    corvane::Session session;
    loginAutomatically(session);
    return session.getConnState() == corvane::Session::Connecting ? 0 : 1;
}
