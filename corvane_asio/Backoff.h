#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include <corvane_asio/Api.h>

namespace corvane::asio {

/// The waits between reconnection attempts: exponential, from the minimum
/// and doubling with each failure up to the maximum, each wait drawn at
/// random from its upper half (never below the minimum) so that many clients
/// cut off at once do not come back at once.
class CORVANE_ASIO_API Backoff {
public:
    /// Draws a number in [0, bound], both included.
    using Random = std::function<std::uint32_t(std::uint32_t bound)>;

    /// A maximum below the minimum is taken as the minimum.
    Backoff(std::chrono::milliseconds minimum, std::chrono::milliseconds maximum, Random random);

    /// The wait before the next attempt; each call counts one more failure.
    std::chrono::milliseconds next();
    /// After a successful login: the next wait is the minimum's again.
    void reset() { failures_ = 0; }

private:
    std::chrono::milliseconds minimum_;
    std::chrono::milliseconds maximum_;
    Random random_;
    unsigned failures_ = 0;
};

}  // namespace corvane::asio
