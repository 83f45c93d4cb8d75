#include "Relay.h"

#include <cerrno>
#include <cstring>
#include <list>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace interop {

namespace {

std::runtime_error systemError(const std::string& what) {
    return std::runtime_error("relay: " + what + ": " + std::strerror(errno));
}

void makeNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Closes with a TCP reset rather than an orderly end, as a broken network
// looks to both ends.
void reset(int fd) {
    linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd);
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A connection to the server, or -1 when it cannot be reached.
int connectToServer(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    makeNonBlocking(fd);
    return fd;
}

// What a pipe reads at most at once, and keeps at most for a slow reader
// (more is left in the sender's socket).
constexpr std::size_t chunk = 16384;
constexpr std::size_t mostPending = 1 << 18;

// One relayed connection: the client's socket and the server's.
struct Pipe {
    int client = -1;
    int server = -1;
    std::string up;    // read from the client, for the server
    std::string down;  // read from the server, for the client
    // Bytes left before the cut; none: not cut.
    std::optional<std::size_t> budget;
    // A side that ended in order: the other gets what is pending from it,
    // then both close.
    bool clientEnded = false;
    bool serverEnded = false;
    bool closed = false;

    void close(bool abortive) {
        if (closed) return;
        closed = true;
        for (int fd : {client, server}) abortive ? reset(fd) : static_cast<void>(::close(fd));
    }
};

// Writes what the socket takes now; false when the peer is gone.
bool flush(int fd, std::string& pending) {
    while (!pending.empty()) {
        const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (n > 0)
            pending.erase(0, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

}  // namespace

Relay::Relay(const std::string& port, const Plan& chosen) : serverPort(port), plan(chosen) {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) throw systemError("socket");
    const sockaddr_in any = loopback(0);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 || ::listen(listener, 16) != 0)
        throw systemError("listen on 127.0.0.1");
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    listeningPort = ntohs(bound.sin_port);
    makeNonBlocking(listener);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw systemError("pipe");
    wakeRead = ends[0];
    wakeWrite = ends[1];
    loop = std::thread([this] { run(); });
}

Relay::~Relay() {
    stopping = true;
    wake();
    loop.join();
    ::close(listener);
    ::close(wakeRead);
    ::close(wakeWrite);
}

void Relay::startCutting() {
    {
        std::lock_guard<std::mutex> lock(commandLock);
        command.startCutting = true;
    }
    wake();
}

void Relay::hold() {
    {
        std::lock_guard<std::mutex> lock(commandLock);
        command.holding = true;
    }
    wake();
}

void Relay::release() {
    {
        std::lock_guard<std::mutex> lock(commandLock);
        command.holding = false;
    }
    wake();
}

void Relay::wake() {
    const char byte = 0;
    // A full pipe already wakes the loop.
    [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite, &byte, 1);
}

void Relay::run() {
    std::mt19937 random(plan.seed);
    std::uniform_int_distribution<std::size_t> bytesBeforeCut(plan.fewestBytes, plan.mostBytes);
    const auto end = std::chrono::steady_clock::now() + plan.lifetime;
    const auto serverAt = static_cast<std::uint16_t>(std::stoi(serverPort));
    bool cutting = false;
    std::list<Pipe> pipes;

    auto cutsLeft = [&] { return cutting && cutCount < plan.maxCuts; };
    // Reads from one side into the other's pending bytes, counting them
    // against the budget.
    auto relay = [&](Pipe& pipe, int from, std::string& pending) {
        char buffer[chunk];
        std::size_t most = sizeof buffer;
        if (pipe.budget && *pipe.budget < most) most = *pipe.budget;
        const ssize_t n = ::recv(from, buffer, most, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (n < 0) {
            pipe.close(true);
            return;
        }
        if (n == 0) {
            (from == pipe.client ? pipe.clientEnded : pipe.serverEnded) = true;
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        if (!pipe.budget) return;
        *pipe.budget -= static_cast<std::size_t>(n);
        if (*pipe.budget > 0) return;
        // The cut: what the sockets take at this moment gets through.
        flush(pipe.server, pipe.up);
        flush(pipe.client, pipe.down);
        pipe.close(true);
        ++cutCount;
    };

    while (!stopping && std::chrono::steady_clock::now() < end) {
        bool holding = false;
        {
            std::lock_guard<std::mutex> lock(commandLock);
            holding = command.holding;
            if (command.startCutting && !cutting) {
                cutting = true;
                for (Pipe& pipe : pipes) pipe.budget = bytesBeforeCut(random);
            }
        }
        if (!cutsLeft())
            for (Pipe& pipe : pipes) pipe.budget.reset();

        std::vector<pollfd> fds{{wakeRead, POLLIN, 0}, {listener, POLLIN, 0}};
        for (const Pipe& pipe : pipes) {
            const short toClient = pipe.down.empty() ? 0 : POLLOUT;
            const short toServer = pipe.up.empty() || holding ? 0 : POLLOUT;
            const bool fromClient = !pipe.clientEnded && pipe.up.size() < mostPending;
            const bool fromServer = !pipe.serverEnded && pipe.down.size() < mostPending;
            fds.push_back({pipe.client, static_cast<short>(toClient | (fromClient ? POLLIN : 0)), 0});
            fds.push_back({pipe.server, static_cast<short>(toServer | (fromServer ? POLLIN : 0)), 0});
        }
        if (::poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) break;

        if (fds[0].revents) {
            char drained[64];
            while (::read(wakeRead, drained, sizeof drained) > 0) {}
        }
        auto fd = fds.begin() + 2;
        for (Pipe& pipe : pipes) {
            const short fromClient = fd++->revents;
            const short fromServer = fd++->revents;
            const short readable = POLLIN | POLLHUP | POLLERR;
            if (!pipe.closed && !pipe.clientEnded && (fromClient & readable)) relay(pipe, pipe.client, pipe.up);
            if (!pipe.closed && !pipe.serverEnded && (fromServer & readable)) relay(pipe, pipe.server, pipe.down);
            if (!pipe.closed && !flush(pipe.client, pipe.down)) pipe.close(true);
            if (!pipe.closed && !holding && !flush(pipe.server, pipe.up)) pipe.close(true);
            // An orderly end passes on as one, once what came before it is
            // through (what is held never is).
            const bool serverDone = pipe.serverEnded && pipe.down.empty();
            const bool clientDone = pipe.clientEnded && (pipe.up.empty() || holding);
            if (!pipe.closed && (serverDone || clientDone)) pipe.close(false);
        }
        pipes.remove_if([](const Pipe& pipe) { return pipe.closed; });

        if (fds[1].revents & POLLIN) {
            for (int client; (client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
                ++acceptedCount;
                const int server = connectToServer(serverAt);
                if (server < 0) {
                    ::close(client);
                    continue;
                }
                Pipe pipe;
                pipe.client = client;
                pipe.server = server;
                if (cutsLeft()) pipe.budget = bytesBeforeCut(random);
                pipes.push_back(std::move(pipe));
            }
        }
    }
    for (Pipe& pipe : pipes) pipe.close(true);
}

}  // namespace interop
