#pragma once

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace examples {

// A stand-in for a Jabber server on a loopback port, for one connection: it
// plays its lines in order, each as soon as what the client sent after the
// previous line's cue holds the line's own cue, and keeps every byte the client sent until the
// client closes the connection (or a bound of a minute runs out, against a
// client that hangs).
class ScriptedServer {
public:
    // A cue in the client's bytes and the server's answer to it.
    typedef std::pair<std::string, std::string> Line;

    explicit ScriptedServer(std::vector<Line> script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string port() const { return std::to_string(portNumber); }
    // Everything the client sent; waits until the connection is over.
    const std::string& received();

private:
    void serve();

    std::vector<Line> script;
    int listener = -1;
    int portNumber = 0;
    std::string bytes;
    std::thread thread;
};

}  // namespace examples
