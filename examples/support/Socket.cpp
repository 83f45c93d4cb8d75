/*
 * Opens a TCP connection in the constructor, then sends and receives on that one descriptor until
 * either side closes it. The descriptor is the shared state: once it is -1, send throws and
 * receive returns 0. Sends and reads interrupted by a signal are retried.
 */
#include "Socket.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace example {

namespace {

std::runtime_error systemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

Socket::Socket(const std::string& host, const std::string& port) : peer(host + ":" + port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) throw std::runtime_error("cannot resolve " + peer + ": " + gai_strerror(rc));
    std::string failure = "no address";
    // Tries the addresses in the resolver's order until one connects; failure keeps the last error
    // for the message.
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) {
            failure = std::strerror(errno);
            continue;
        }
        if (::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
            fd = s;
        } else {
            // Saved before the close, which may overwrite errno.
            failure = std::strerror(errno);
            ::close(s);
        }
    }
    freeaddrinfo(found);
    if (fd < 0) throw std::runtime_error("cannot connect to " + peer + ": " + failure);
}

Socket::~Socket() { close(); }

void Socket::close() {
    if (fd >= 0) {
        ::close(fd);
        // Makes a second close, such as the destructor's, do nothing.
        fd = -1;
    }
}

void Socket::send(const char* text) { send(text, std::strlen(text)); }

void Socket::send(const char* data, std::size_t len) {
    if (fd < 0) throw std::runtime_error("the connection to " + peer + " is closed");
    std::size_t left = len;
    while (left > 0) {
        // MSG_NOSIGNAL turns a broken pipe into an error thrown below instead of a fatal SIGPIPE.
        // A send may be partial: 4 of 10 bytes taken leaves 6 for the next round.
        ssize_t n = ::send(fd, data, left, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            left -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, -1);
        } else {
            throw systemError("cannot send to " + peer);
        }
    }
}

long Socket::receive(char* buffer, long size) {
    if (fd < 0) return 0;
    for (;;) {
        ssize_t n = ::recv(fd, buffer, static_cast<std::size_t>(size), 0);
        if (n > 0) return static_cast<long>(n);
        // Size must be above 0, since a read of no bytes also returns 0.
        if (n == 0) {
            close();
            return 0;
        }
        if (errno != EINTR) throw systemError("cannot receive from " + peer);
    }
}

}  // namespace example
