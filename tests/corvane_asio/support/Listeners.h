#pragma once

#include <memory>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace asiotest {

// A loopback port where nothing listens: connecting is refused at once.
boost::asio::ip::tcp::endpoint refusingEndpoint(boost::asio::io_context& io);

// A loopback listener whose accept queue is full and never drained: the
// kernel drops further connection requests, so connecting to it goes
// unanswered, as to a host that has gone away.
class Unanswering {
public:
    explicit Unanswering(boost::asio::io_context& io);
    boost::asio::ip::tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }

private:
    boost::asio::ip::tcp::acceptor acceptor_;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> filling_;
};

}  // namespace asiotest
