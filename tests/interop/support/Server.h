#pragma once

#include <string>
#include <vector>

namespace interop {

// The real server the interop tests talk to, as its start script described it
// in the environment (see tests/servers/interop).
struct Server {
    std::string name;
    std::string host;  // the server's domain, used in addresses
    std::string port;
    std::string componentName;
    std::string componentPort;
    std::string componentSecret;
    std::vector<std::string> loginMethods;  // "password", "digest"; "sasl" for the stock security settings
    int logoutPause = 0;                    // seconds to leave between a logout and a login
    // With the stock security settings (see tests/servers/interop-stock),
    // the authority that issued the server's certificate, and one that did
    // not; "" otherwise, as are the component's fields then.
    std::string caFile;
    std::string wrongCaFile;
    // The port that speaks TLS from the first byte (XEP-0368), where the
    // stock settings have one; "" otherwise.
    std::string directTlsPort;
    // The start script and the folder of the running server, where the
    // runner gives them (tests/servers/interop-stock); "" otherwise.
    std::string script;
    std::string directory;

    // The password of one of the accounts the start script created.
    std::string password(const std::string& user) const;
    std::string jid(const std::string& user) const { return user + "@" + host; }
    // Stops the server and starts it again in its folder, with the same
    // ports, configuration and accounts; returns once it answers again.
    // False when it could not, or when the runner gave no script.
    bool restart() const;
};

// Read once from the environment; throws std::runtime_error when the tests
// are not run by the interop script.
const Server& server();

}  // namespace interop
