// The login methods and account registration.

#include <cstdlib>
#include <iostream>
#include <string>

#include <corvane/Connection.h>
#include <corvane/Session.h>

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "login/methods.inc"
#include "login/errors.inc"
#include "login/register.inc"
#include "login/deferred.inc"

int main() {
    const char* password = std::getenv("CORVANE_PASSWORD");
    corvane::Session session;
    reportLoginErrors(session);
    loginAutomatically(session, password ? password : "");
    return session.getConnState() == corvane::Session::Connecting ? 0 : 1;
}
