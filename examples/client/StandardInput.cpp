#include "StandardInput.h"

#include <cerrno>

#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace example {

StandardInput::StandardInput(boost::asio::io_context& context, Handler onPiece)
    : io(context), handler(std::move(onPiece)), watched(context) {
    struct stat status {};
    // Without a standard input (closed), the read says so at once.
    watchable = ::fstat(STDIN_FILENO, &status) == 0 && !S_ISREG(status.st_mode);
    if (!watchable) return;
    // The loop puts what it watches in non-blocking mode, which belongs to
    // the open file, not to the descriptor: on a terminal it is shared with
    // standard output and with the shell. Reopened, standard input is an
    // open file of the program's own; where that fails (a socket), the mode
    // is put back at the end.
    const int own = ::open("/proc/self/fd/0", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ownsDescriptor = own >= 0;
    descriptor = ownsDescriptor ? own : STDIN_FILENO;
    originalFlags = ::fcntl(descriptor, F_GETFL);
    watched.assign(descriptor);
}

StandardInput::~StandardInput() {
    if (!watchable) return;
    boost::system::error_code ignored;
    if (ownsDescriptor) {
        watched.close(ignored);
    } else {
        watched.release();
        if (originalFlags >= 0) ::fcntl(descriptor, F_SETFL, originalFlags);
    }
}

void StandardInput::start() { next(); }

void StandardInput::stop() {
    stopped = true;
    if (watchable) {
        boost::system::error_code ignored;
        watched.cancel(ignored);
    }
}

void StandardInput::next() {
    if (stopped) return;
    if (watchable) {
        watched.async_wait(
            boost::asio::posix::stream_descriptor::wait_read,
            [this](const boost::system::error_code& error) {
                if (error == boost::asio::error::operation_aborted || stopped) return;
                // Any other error, such as that of a device epoll refuses to
                // watch (/dev/null), leaves it to the read to say what there is.
                readPiece();
            });
    } else {
        boost::asio::post(
            io,
            [this] {
                if (!stopped) readPiece();
            });
    }
}

void StandardInput::readPiece() {
    ssize_t n;
    do {
        n = ::read(descriptor, buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        next();  // woken for nothing
        return;
    }
    if (n <= 0) {
        stopped = true;
        handler(buffer.data(), 0);
        return;
    }
    handler(buffer.data(), static_cast<std::size_t>(n));
    next();
}

}  // namespace example
