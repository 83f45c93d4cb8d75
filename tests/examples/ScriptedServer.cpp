/*
 * Plays the server's side of a conversation from a list of cues and answers, for a single client
 * on loopback. The constructor listens and starts a thread; the thread accepts the client, gathers
 * its bytes and sends each answer once its cue has arrived. The bytes are handed out only after
 * that thread is joined, so they need no lock.
 */
#include "ScriptedServer.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace examples {

namespace {

std::runtime_error systemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// send may take only part of the text, so done tracks the rest. MSG_NOSIGNAL turns a closed
// connection into an error instead of a SIGPIPE that would kill the test.
void sendAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the client has gone; what it sent is all there is
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<Line> lines) : script(std::move(lines)) {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) throw systemError("socket");
    // The port stays 0, which lets the system pick a free one; getsockname then reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        throw systemError("listen on 127.0.0.1");
    }
    portNumber = ntohs(address.sin_port);
    // Started last, because the thread uses the listener and the script.
    thread = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
    // A client that never came: shutting the listener down ends the wait.
    ::shutdown(listener, SHUT_RDWR);
    // Joined before the listener is closed, so that the thread never works on a closed descriptor.
    if (thread.joinable()) thread.join();
    ::close(listener);
}

const std::string& ScriptedServer::received() {
    // Blocks until the client disconnects or falls silent; a second call finds nothing to join and
    // returns the same bytes.
    if (thread.joinable()) thread.join();
    return bytes;
}

void ScriptedServer::serve() {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, 60000) <= 0) return;
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::size_t next = 0;
    // A cue is looked for after the one before it, so that a line may wait
    // for a second stream header.
    std::size_t from = 0;
    for (;;) {
        std::size_t at;
        // Searches all bytes so far, so a cue split over two reads is still found, and one read
        // holding several cues gets several answers.
        while (next < script.size() && (at = bytes.find(script[next].first, from)) != std::string::npos) {
            from = at + script[next].first.size();
            sendAll(fd, script[next++].second);
        }
        pollfd readable{fd, POLLIN, 0};
        // The 60 seconds start anew after each read, and running out of them ends the
        // conversation.
        if (::poll(&readable, 1, 60000) <= 0) break;
        char buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
}

}  // namespace examples
