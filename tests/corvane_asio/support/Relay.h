#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace asiotest {

// A TCP relay on a free loopback port, between the client under test and a
// server, run by the test's own loop; it makes the faults of a network on
// demand.
class Relay {
public:
    Relay(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& server);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    std::uint16_t port() const { return port_; }
    boost::asio::ip::tcp::endpoint endpoint() const;

    // Resets the next `count` connections as soon as they are accepted.
    void refuseNext(int count) { refusing_ = count; }
    // Resets every connection being relayed.
    void cut();
    // Stops moving bytes, without closing anything, on the connections being
    // relayed and on those to come, until resume().
    void stall();
    void resume();

    // When each connection (refused ones too) was accepted.
    const std::vector<std::chrono::steady_clock::time_point>& accepted() const { return accepted_; }

    struct Pipe;

private:
    void accept();

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::ip::tcp::endpoint server_;
    std::uint16_t port_ = 0;
    int refusing_ = 0;
    std::shared_ptr<bool> stalled_;
    std::vector<std::weak_ptr<Pipe>> pipes_;
    std::vector<std::chrono::steady_clock::time_point> accepted_;
};

}  // namespace asiotest
