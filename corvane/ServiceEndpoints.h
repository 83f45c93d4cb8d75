#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <vastel/Api.h>

namespace corvane {

/// One DNS SRV record of a domain's client service, as a resolver returns it.
struct CORVANE_API ServiceRecord {
    /// The host name; "." (or "") means the service is not offered.
    std::string target;
    /// The port the service listens on.
    std::uint16_t port = 0;
    /// Lower values are tried first.
    std::uint16_t priority = 0;
    /// Among records of one priority, the share of choices this one gets.
    std::uint16_t weight = 0;
    /// From _xmpps-client._tcp (TLS from the first byte) rather than _xmpp-client._tcp.
    bool directTls = false;
};

/// A place to try, in the order returned by orderServiceEndpoints.
struct CORVANE_API ServiceEndpoint {
    /// The host name to resolve and connect to.
    std::string host;
    /// The port to connect to.
    std::uint16_t port = 0;
    /// TLS from the first byte; otherwise STARTTLS.
    bool directTls = false;

    /// Whether host, port and directTls are all the same.
    bool operator==(const ServiceEndpoint& other) const;
};

/// Draws a number in [0, bound], both included; used for the weighted choice
/// among records of one priority, so that tests can pass a fixed sequence.
using ServiceRandom = std::function<std::uint32_t(std::uint32_t bound)>;

/// The places to connect to for `domain`, from the records of both
/// _xmpp-client._tcp and _xmpps-client._tcp (RFC 6120 §3.2, XEP-0368): the two
/// kinds are mixed and ordered together, lowest priority first and, within one
/// priority, by the weighted random choice of RFC 2782 (`random` is asked once
/// per choice among two or more records). A target of "." takes its own kind
/// of service away. Without any record at all the domain itself is tried on
/// 5222 with STARTTLS; when records exist but none is usable (every kind
/// said "."), the result is empty: the domain offers no client service, and
/// falling back to its addresses is not allowed. Targets lose a trailing dot.
CORVANE_API std::vector<ServiceEndpoint> orderServiceEndpoints(const std::string& domain,
                                                               const std::vector<ServiceRecord>& records,
                                                               const ServiceRandom& random);

/// The port a client connects to when a domain publishes no SRV record.
constexpr std::uint16_t defaultClientPort = 5222;

}  // namespace corvane
