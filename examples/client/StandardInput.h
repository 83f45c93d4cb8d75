#pragma once

#include <array>
#include <cstddef>
#include <functional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace example {

// Standard input read on the io_context, whatever it is: a terminal or a
// pipe is watched by the loop; a regular file (a script given with <), which
// epoll refuses to watch and which never makes a read wait, is read a piece
// per handler, so that the network's handlers run in between.
class StandardInput {
public:
    // Each piece read, in order; once with len 0 at the end of the input (or
    // when it cannot be read any more).
    using Handler = std::function<void(const char* data, std::size_t len)>;

    StandardInput(boost::asio::io_context& io, Handler handler);
    // Leaves standard input open, in the mode it had.
    ~StandardInput();
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;

    void start();
    // Nothing more is read, and the handler is not called again.
    void stop();

private:
    void next();
    void readPiece();

    boost::asio::io_context& io;
    Handler handler;
    boost::asio::posix::stream_descriptor watched;
    bool watchable = false;
    // What is read: standard input, or a file of its own opened on it.
    int descriptor = 0;
    bool ownsDescriptor = false;
    int originalFlags = -1;
    bool stopped = false;
    std::array<char, 4096> buffer;
};

}  // namespace example
