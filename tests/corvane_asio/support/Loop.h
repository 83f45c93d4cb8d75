#pragma once

#include <chrono>
#include <functional>

#include <boost/asio/io_context.hpp>

namespace asiotest {

// Runs the loop until the condition holds: the limit is a bound against a
// hang, not a measure of speed. Returns whether the condition held.
inline bool runUntil(boost::asio::io_context& io, const std::function<bool()>& condition,
                     std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (io.stopped()) io.restart();
        io.run_one_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace asiotest
