#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace interop {

// A TCP relay on a free loopback port between clients under test and the
// server, with a thread of its own: it plays the network and its faults
// while the test's loop drives the clients. Every connection it accepts is
// relayed to a new connection to the server; when the server cannot be
// reached, the client's connection is closed at once.
//
// A cut resets both connections of a pair (a TCP reset, no stream end),
// dropping what was on its way. Once cutting() is called, each connection
// relayed from then on is cut after a random count of bytes, drawn anew for
// it from the seed, counted in both directions together: cuts fall at any
// point of the traffic, inside TLS records and logins too. The cuts are
// bounded in count (Plan::maxCuts); after the last one, connections are
// relayed untouched. The relay also stops by itself, closing everything,
// once its lifetime is over.
class Relay {
public:
    struct Plan {
        std::uint32_t seed = 0;
        int maxCuts = 0;
        // The bytes a connection carries before its cut, drawn evenly from
        // this range.
        std::size_t fewestBytes = 1;
        std::size_t mostBytes = 1;
        std::chrono::seconds lifetime{300};
    };

    Relay(const std::string& serverPort, const Plan& plan);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Where clients connect, on 127.0.0.1.
    std::string port() const { return std::to_string(listeningPort); }

    // From now on connections are cut by the plan; the one being relayed
    // draws its count from here.
    void startCutting();
    // Holding: what clients send is read and kept, not passed on, until
    // release(); the server's bytes still flow. The server then sees nothing
    // of what was sent meanwhile, and cannot acknowledge it.
    void hold();
    void release();

    int cuts() const { return cutCount; }
    int accepted() const { return acceptedCount; }

private:
    struct Command {
        bool startCutting = false;
        bool holding = false;
    };
    void run();
    void wake();

    std::string serverPort;
    Plan plan;
    int listener = -1;
    std::uint16_t listeningPort = 0;
    // The loop's wake-up: the test writes a byte after changing commands.
    int wakeRead = -1;
    int wakeWrite = -1;
    std::atomic<bool> stopping{false};
    std::atomic<int> cutCount{0};
    std::atomic<int> acceptedCount{0};
    std::mutex commandLock;
    Command command;
    std::thread loop;
};

}  // namespace interop
