/*
 * Derives each reconnection wait from the number of failures counted since the last reset, plus a
 * random draw.
 */
#include <corvane_asio/Backoff.h>

#include <algorithm>
#include <limits>

namespace corvane::asio {

Backoff::Backoff(std::chrono::milliseconds minimum, std::chrono::milliseconds maximum, Random random)
    : minimum_(minimum), maximum_(std::max(minimum, maximum)), random_(std::move(random)) {}

std::chrono::milliseconds Backoff::next() {
    // Doubling stops at the maximum, so the shift never overflows.
    std::chrono::milliseconds ceiling = minimum_;
    for (unsigned i = 0; i < failures_ && ceiling < maximum_; ++i) ceiling *= 2;
    ceiling = std::min(ceiling, maximum_);
    ++failures_;
    // With a 1000 ms minimum and a large maximum, the first wait is exactly 1000 ms; after three
    // failures it lies between 4000 and 8000.
    const std::chrono::milliseconds floor = std::max(minimum_, ceiling / 2);
    const auto span = static_cast<std::uint64_t>((ceiling - floor).count());
    const auto bound =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(span, std::numeric_limits<std::uint32_t>::max()));
    // A draw above the bound is cut to it.
    return floor + std::chrono::milliseconds(std::min(random_(bound), bound));
}

}  // namespace corvane::asio
