#include "support/Listeners.h"

#include <sys/socket.h>

namespace asiotest {

using boost::asio::ip::tcp;

tcp::endpoint refusingEndpoint(boost::asio::io_context& io) {
    tcp::acceptor bound(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    const tcp::endpoint where = bound.local_endpoint();
    bound.close();
    return where;
}

Unanswering::Unanswering(boost::asio::io_context& io) : acceptor_(io) {
    const tcp::endpoint loopback(boost::asio::ip::address_v4::loopback(), 0);
    acceptor_.open(loopback.protocol());
    acceptor_.bind(loopback);
    acceptor_.listen(0);
    // With a backlog of 0 the queue holds one connection; a second makes sure.
    for (int i = 0; i < 2; ++i) {
        auto socket = std::make_unique<tcp::socket>(io, loopback.protocol());
        socket->non_blocking(true);
        // Asio's own connect would wait for the answer; this one is left pending.
        const tcp::endpoint to = acceptor_.local_endpoint();
        ::connect(socket->native_handle(), to.data(), static_cast<socklen_t>(to.size()));
        filling_.push_back(std::move(socket));
    }
}

}  // namespace asiotest
