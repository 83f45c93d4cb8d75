/*
 * Reads the description of the server under test from environment variables, and restarts that
 * server through its start script. The first call of server() runs load() and keeps the result for
 * the rest of the process, so later changes of the environment do not show in it. Passwords are
 * not part of that copy: each call of password() looks its variable up anew.
 */
#include "Server.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace interop {

namespace {

std::string variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // Set but empty counts as missing here, while optionalVariable() turns both into "".
    if (value == nullptr || *value == '\0')
        throw std::runtime_error(name + " is not set: run these tests through tests/servers/interop");
    return value;
}

std::string optionalVariable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

Server load() {
    Server s;
    s.name = variable("INTEROP_SERVER");
    s.host = variable("INTEROP_HOST");
    s.port = variable("INTEROP_CLIENT_PORT");
    s.caFile = optionalVariable("INTEROP_CA_FILE");
    s.wrongCaFile = optionalVariable("INTEROP_WRONG_CA_FILE");
    s.directTlsPort = optionalVariable("INTEROP_DIRECT_TLS_PORT");
    s.script = optionalVariable("INTEROP_SERVER_SCRIPT");
    s.directory = optionalVariable("INTEROP_SERVER_DIR");
    // The stock security runs connect no component.
    if (s.caFile.empty()) {
        s.componentName = variable("INTEROP_COMPONENT");
        s.componentPort = variable("INTEROP_COMPONENT_PORT");
        s.componentSecret = variable("INTEROP_COMPONENT_SECRET");
    }
    // Split at white space: "password digest" gives two entries.
    std::istringstream methods(variable("INTEROP_LOGIN_METHODS"));
    for (std::string method; methods >> method;) s.loginMethods.push_back(method);
    s.logoutPause = std::atoi(variable("INTEROP_LOGOUT_PAUSE").c_str());
    return s;
}

}  // namespace

std::string Server::password(const std::string& user) const {
    std::string variableName = "INTEROP_PASSWORD_" + user;
    // For the user "anna" this reads INTEROP_PASSWORD_ANNA. The cast to unsigned char is needed
    // because toupper() is undefined for negative values.
    for (char& c : variableName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return variable(variableName);
}

bool Server::restart() const {
    if (script.empty() || directory.empty()) return false;
    // The start script's output goes to the test's log.
    const std::string command = "'" + script + "' restart '" + directory + "' >&2";
    return std::system(command.c_str()) == 0;
}

const Server& server() {
    // If load() throws, nothing is kept and the next call tries again.
    static const Server loaded = load();
    return loaded;
}

}  // namespace interop
