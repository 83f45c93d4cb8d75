#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <corvane/ServiceEndpoints.h>
#include <corvane_asio/Api.h>

namespace corvane::asio {

/// Asynchronous DNS look-ups on the application's io_context: the resolver's
/// sockets and timers are watched by the loop, nothing blocks and no thread
/// is started. Answers arrive as handlers posted to the io_context, never
/// from inside the call that asked.
class CORVANE_ASIO_API Resolver {
public:
    struct Settings {
        /// Name servers as "HOST:PORT" ("[::1]:53" for IPv6 addresses; the
        /// port may be left out for 53); empty = the system's configuration.
        std::vector<std::string> servers;
        /// How long one try waits for an answer, and how many tries a query gets.
        std::chrono::milliseconds timeout{2000};
        int tries = 2;
    };

    /// Every SRV record of `_xmpp-client._tcp` and `_xmpps-client._tcp` of the
    /// domain (the latter marked directTls). A name without records, or a
    /// look-up that failed, adds none: RFC 6120 then falls back to the
    /// domain's own addresses, whose look-up reports the failure.
    using ServiceHandler = std::function<void(std::vector<ServiceRecord> records)>;

    struct Addresses {
        enum class Status : int { Found, NotFound, Failed };
        Status status = Status::Found;
        /// The resolver's sentence when not Found (e.g. "Domain name not found").
        std::string error;
        /// IPv6 and IPv4 addresses in the resolver's order, each with the port asked for.
        std::vector<boost::asio::ip::tcp::endpoint> endpoints;
    };
    using AddressHandler = std::function<void(const Addresses& result)>;

    /// Throws std::runtime_error when the resolver cannot be set up or a
    /// server is not "HOST:PORT".
    Resolver(boost::asio::io_context& io, const Settings& settings);
    /// Cancels the pending look-ups; their handlers are not called.
    ~Resolver();
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    void resolveService(const std::string& domain, ServiceHandler handler);
    /// A numeric address is answered as it is, without a query.
    void resolveAddresses(const std::string& host, std::uint16_t port, AddressHandler handler);
    /// Drops every pending look-up; their handlers are not called.
    void cancel();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace corvane::asio
