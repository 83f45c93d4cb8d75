#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <corvane/Session.h>

namespace test {

// What a server sends first: the XML declaration and its stream root.
extern const char* const serverHeader;
// The three texts of the client's stream header to the server "host".
extern const std::vector<std::string> clientHeader;

// A session played by a scripted server. Every text the session sends and
// every signal it (and its roster) fires is appended to one log, in order,
// as a line such as "out <iq .../>" or "auth-error 401 Unauthorized".
// sigReceiveXML is not logged, since it fires once per push.
class SessionFixture : public ::testing::Test {
protected:
    SessionFixture();

    // Pushes the bytes as the server would: all at once when chunk is 0,
    // otherwise in pieces of chunk bytes.
    void serve(const std::string& bytes);
    // The log so far; the log is emptied.
    std::vector<std::string> take();
    // connect("host", method, "joe", "work", "secret", createAccount, autoLogin)
    // followed by the server's stream header; the log is emptied.
    void open(corvane::Session::AuthType method, bool createAccount = false, bool autoLogin = true);
    // open(Password) answered with success: Connected, the roster requested
    // with j2, the next id j3; the log is emptied.
    void logIn();

    // Declared before the session, whose destructor may still send.
    std::vector<std::string> log;
    std::size_t chunk = 0;
    corvane::Session testling;
};

// The same fixture run with the server's bytes pushed whole, one byte at a
// time and in pieces of seven bytes: the log must not depend on it.
class SessionTranscript : public SessionFixture, public ::testing::WithParamInterface<std::size_t> {
protected:
    SessionTranscript() { chunk = GetParam(); }
};

// The lines the log holds for a sent text: "out " and the text.
std::vector<std::string> out(const std::vector<std::string>& texts);
// The lines the log holds for the service-unavailable error a session sends
// to a request nobody took: as a packet, then as text.
std::vector<std::string> refused(const std::string& id, const std::string& to = "");
// a followed by b.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b);

}  // namespace test
