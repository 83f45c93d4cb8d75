#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <vastel/Api.h>

namespace corvane {

/// One DNS SRV record of a domain's client service, as a resolver returns it.
struct CORVANE_API ServiceRecord {
    std::string target;  // host name; "." (or "") means the service is not offered
    std::uint16_t port = 0;
    std::uint16_t priority = 0;
    std::uint16_t weight = 0;
    bool directTls = false;  // from _xmpps-client._tcp rather than _xmpp-client._tcp
};

/// A place to try, in the order returned by orderServiceEndpoints.
struct CORVANE_API ServiceEndpoint {
    std::string host;
    std::uint16_t port = 0;
    bool directTls = false;  // TLS from the first byte; otherwise STARTTLS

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
