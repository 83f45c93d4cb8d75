#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <corvane_asio/Api.h>

namespace corvane::asio {

/// Connects to one of a host's addresses the way RFC 8305 describes: the
/// addresses are tried in turn, a new attempt starting when the last one
/// failed or has gone unanswered for the stagger delay, while earlier
/// attempts keep running; the first connection made wins and the others are
/// closed. Each attempt gives up after the connect timeout.
class CORVANE_ASIO_API Connector {
public:
    struct Settings {
        std::chrono::milliseconds stagger{250};
        std::chrono::milliseconds timeout{10000};
    };
    /// On success the error is empty and the socket connected; when every
    /// address failed it holds the last failure (boost::asio::error::timed_out
    /// for an attempt that ran out of time) and the socket is closed.
    using Handler = std::function<void(const boost::system::error_code& error, boost::asio::ip::tcp::socket socket,
                                       const boost::asio::ip::tcp::endpoint& address)>;

    Connector(boost::asio::io_context& io, const Settings& settings);
    /// Cancels a connection in progress; its handler is not called.
    ~Connector();
    Connector(const Connector&) = delete;
    Connector& operator=(const Connector&) = delete;

    /// Starts connecting (cancelling any earlier connection in progress). The
    /// handler runs from the io_context, never inside this call, and may
    /// destroy the Connector. An empty list fails with host_not_found.
    void connect(const std::vector<boost::asio::ip::tcp::endpoint>& addresses, Handler handler);
    /// Drops the connection in progress; its handler is not called.
    void cancel();

private:
    struct Race;
    boost::asio::io_context& io_;
    Settings settings_;
    std::shared_ptr<Race> race_;
};

/// The order of RFC 8305 §4: the first address's family first, then the
/// families alternate, each keeping its own order.
CORVANE_ASIO_API std::vector<boost::asio::ip::tcp::endpoint> interleaveFamilies(
    const std::vector<boost::asio::ip::tcp::endpoint>& addresses);

}  // namespace corvane::asio
