// The generated stream served over a loopback socket to a
// corvane::asio::Client, against the same stream pushed in memory into a
// session (Session::push): what the transport adds per stanza, the socket
// reads and the connection object included. The server's side of the
// socket runs on the same loop and is counted too.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <functional>
#include <memory>
#include <stdexcept>

#include <corvane_asio/Client.h>

#include "LoggedInSession.h"
#include "Scenario.h"

namespace bench {
namespace {

using boost::asio::ip::tcp;

const int contacts = StreamShape().contacts;

// Plays the server of LoggedInSession's login, through the socket: the
// stream header, the legacy login, the roster. Then it serves the stanzas.
class LoopbackServer {
public:
    LoopbackServer(boost::asio::io_context& io, const std::string& header)
        : acceptor(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)), socket(io), streamHeader(header) {
        acceptor.async_accept(
            socket,
            [this](const boost::system::error_code& error) {
                if (!error) read();
            });
    }
    std::uint16_t port() const { return acceptor.local_endpoint().port(); }
    // Written by the loop, which meanwhile also reads for the client.
    void send(std::string text) {
        auto held = std::make_shared<std::string>(std::move(text));
        boost::asio::async_write(socket, boost::asio::buffer(*held),
                                 [held](const boost::system::error_code&, std::size_t) {});
    }
    // The stanzas, then a version request whose answer says the client has read them all.
    void serve(const std::string& stanzas) {
        answered = false;
        send(stanzas + endRequest);
    }
    bool answered = false;

private:
    void read() {
        socket.async_read_some(
            boost::asio::buffer(buffer),
            [this](const boost::system::error_code& error, std::size_t n) {
                if (error) return;
                answer(std::string(buffer.data(), n));
                read();
            });
    }
    void answer(const std::string& text) {
        if (text.find("id='bench-end'") != std::string::npos || text.find("id=\"bench-end\"") != std::string::npos)
            answered = true;
        else if (text.find("<stream:stream") != std::string::npos)
            send(streamHeader);
        else if (text.find("jabber:iq:auth") != std::string::npos && text.find("type='get'") != std::string::npos)
            send("<iq type='result' id='" + idOf(text) +
                 "'><query xmlns='jabber:iq:auth'><username>me</username><digest/><resource/></query></iq>");
        else if (text.find("jabber:iq:auth") != std::string::npos)
            send("<iq type='result' id='" + idOf(text) + "'/>");
        else if (text.find("jabber:iq:roster") != std::string::npos)
            send(rosterIQ("result", idOf(text), 0, contacts));
    }

    static constexpr const char* endRequest =
        "<iq type='get' id='bench-end' from='example.net'><query xmlns='jabber:iq:version'/></iq>";
    tcp::acceptor acceptor;
    tcp::socket socket;
    std::string streamHeader;
    std::array<char, 16384> buffer;
};

corvane::asio::Client::Settings loopbackSettings(std::uint16_t port) {
    corvane::asio::Client::Settings s;
    s.connection.setAddress("me@example.net/bench");
    s.connection.password = "secret";
    s.connection.login = corvane::Session::Automatic;
    s.connection.tls = corvane::Connection::Tls::UnsafePlaintext;
    s.host = "127.0.0.1";
    s.port = port;
    return s;
}

struct Prepared {
    explicit Prepared(const Context& context)
        : server(io, context.stream.header),
          client(io, loopbackSettings(server.port())),
          watch(client.connection().session(), true) {
        for (const std::string& stanza : context.stream.stanzas) stanzas += stanza;
        client.start();
        // Online, and the roster's answer in.
        run([this] { return client.connection().session().roster().size() == contacts; });
        pass();
        if (watch.counted() == 0) throw std::runtime_error("the transport's session saw no stanza");
    }

    ~Prepared() {
        client.stop();
        run([this] { return client.state() == corvane::asio::Client::State::Stopped; });
    }

    // Until the condition holds; a bound against a hang, not a measure.
    void run(const std::function<bool()>& done) {
        for (int turns = 0; !done(); ++turns) {
            if (turns > 100000) throw std::runtime_error("the transport bench does not make progress");
            io.run_one();
        }
    }
    void pass() {
        server.serve(stanzas);
        run([this] { return server.answered; });
    }

    boost::asio::io_context io;
    LoopbackServer server;
    corvane::asio::Client client;
    StanzaWatch watch;
    std::string stanzas;
};

Registrar transport(41, {"Client::loopback", "Session::push", "stanza", [](const Context& context) {
                             auto prepared = std::make_shared<Prepared>(context);
                             return Workload{context.stream.stanzas.size(), [prepared] {
                                                 prepared->pass();
                                                 consume(prepared->watch.counted());
                                             }};
                         }});

}  // namespace
}  // namespace bench
