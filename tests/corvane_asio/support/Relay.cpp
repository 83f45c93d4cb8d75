/*
 * Accepts loopback connections, passes the bytes of each to a server and back, and breaks or holds
 * them up on demand. An accepted socket goes into a Pipe, which connects to the server and then
 * runs one cycle per direction: pump reads, forward writes, and the finished write calls pump
 * again. The relay and its pipes share one stall flag, which is looked at before a read or a write
 * is started. Accepting and relaying are done by handlers, so they advance only while the caller
 * runs the io_context.
 */
#include "support/Relay.h"

#include <array>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

namespace asiotest {

using boost::asio::ip::tcp;

namespace {

// A linger time of zero makes the close send a reset instead of an orderly end. Errors are
// dropped, so a socket that is already closed may be passed again.
void reset(tcp::socket& socket) {
    boost::system::error_code ignored;
    socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
}

}  // namespace

// One relayed connection: the client's socket and the server's, each read
// into its own buffer and written to the other.
struct Relay::Pipe : std::enable_shared_from_this<Pipe> {
    Pipe(tcp::socket accepted, std::shared_ptr<bool> stall)
        : client(std::move(accepted)), server(client.get_executor()), stalled(std::move(stall)) {}

    // Stays declared before server, whose initialiser takes the executor from it.
    tcp::socket client;
    tcp::socket server;
    std::shared_ptr<bool> stalled;
    struct Direction {
        std::array<char, 16384> buffer;
        std::size_t held = 0;
        // Holding: read while stalled, written on resume.
        enum class State { Idle, Reading, Holding, Writing } state = State::Idle;
    } up, down;

    void start(const tcp::endpoint& to) {
        server.async_connect(
            to,
            [self = shared_from_this()](const boost::system::error_code& error) {
                if (error) {
                    self->close();
                    return;
                }
                self->pump(self->client, self->server, self->up);
                self->pump(self->server, self->client, self->down);
            });
    }

    // At most one operation runs per direction, because a read starts only from Idle. The
    // handler's self keeps the Pipe alive, and with it the sockets and the Direction it refers to.
    void pump(tcp::socket& from, tcp::socket& to, Direction& d) {
        if (*stalled || d.state != Direction::State::Idle) return;
        d.state = Direction::State::Reading;
        from.async_read_some(
            boost::asio::buffer(d.buffer),
            [self = shared_from_this(), &from, &to, &d](const boost::system::error_code& error, std::size_t length) {
                if (error) {
                    self->close();
                    return;
                }
                d.held = length;
                // Set before forward, which writes only from Holding. If a stall began during the
                // read, forward returns at once and the bytes stay in the buffer.
                d.state = Direction::State::Holding;
                self->forward(from, to, d);
            });
    }

    void forward(tcp::socket& from, tcp::socket& to, Direction& d) {
        if (*stalled || d.state != Direction::State::Holding) return;
        d.state = Direction::State::Writing;
        boost::asio::async_write(
            to, boost::asio::buffer(d.buffer.data(), d.held),
            [self = shared_from_this(), &from, &to, &d](const boost::system::error_code& error, std::size_t) {
                if (error) {
                    self->close();
                    return;
                }
                d.state = Direction::State::Idle;
                self->pump(from, to, d);
            });
    }

    // For each direction at most one of the two calls acts: forward writes bytes that were held,
    // and pump then finds Writing; with nothing held, pump starts a read.
    void resume() {
        forward(client, server, up);
        pump(client, server, up);
        forward(server, client, down);
        pump(server, client, down);
    }

    void close() {
        reset(client);
        reset(server);
    }
};

Relay::Relay(boost::asio::io_context& io, const tcp::endpoint& server)
    : io_(io),
      acceptor_(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)),
      server_(server),
      stalled_(std::make_shared<bool>(false)) {
    port_ = acceptor_.local_endpoint().port();
    accept();
}

Relay::~Relay() {
    cut();
    boost::system::error_code ignored;
    acceptor_.close(ignored);
}

tcp::endpoint Relay::endpoint() const { return {boost::asio::ip::address_v4::loopback(), port_}; }

void Relay::accept() {
    acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
        // Closing the acceptor in the destructor also ends here, so no member is touched before
        // this check.
        if (error) return;
        accepted_.push_back(std::chrono::steady_clock::now());
        if (refusing_ > 0) {
            --refusing_;
            reset(socket);
        } else {
            auto pipe = std::make_shared<Pipe>(std::move(socket), stalled_);
            pipes_.push_back(pipe);
            pipe->start(server_);
        }
        accept();
    });
}

void Relay::cut() {
    for (const auto& weak : pipes_)
        if (const auto pipe = weak.lock()) pipe->close();
    pipes_.clear();
}

void Relay::stall() { *stalled_ = true; }

void Relay::resume() {
    *stalled_ = false;
    for (const auto& weak : pipes_)
        if (const auto pipe = weak.lock()) pipe->resume();
}

}  // namespace asiotest
