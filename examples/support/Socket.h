#pragma once

#include <cstddef>
#include <string>

namespace example {

// A TCP connection to a Jabber server, written to in whole texts and read from
// whenever poll says there is something to read.  Errors throw
// std::runtime_error with a message fit for the user.
class Socket {
public:
    Socket(const std::string& host, const std::string& port);
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    int descriptor() const { return fd; }
    bool isOpen() const { return fd >= 0; }

    // Writes all of text, waiting while the socket's buffer is full.
    void send(const char* text);
    // Writes len bytes, which may hold NULs (TLS records do), the same way.
    void send(const char* data, std::size_t len);
    // Reads what has arrived, at most size bytes; 0 when the peer closed the
    // connection (the connection is then closed here too).
    long receive(char* buffer, long size);
    void close();

private:
    std::string peer;
    int fd = -1;
};

}  // namespace example
