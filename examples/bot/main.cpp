// corvane-bot: online by itself, answers every chat message with "echo: " and its text.
#include <boost/asio/signal_set.hpp>
#include <corvane_asio/Client.h>
#include <cstdlib>
#include <iostream>

// Builds client settings from the arguments and environment, connects handlers to the client's
// signals, then does all its work inside io.run(). SIGINT or SIGTERM only asks the client to stop;
// the loop ends when sigStopped fires, and the reason it carries becomes the exit status.
int main(int argc, char** argv) {
    corvane::asio::Client::Settings s;
    s.reconnect = true;
    int i = 1;
    // Options are read in pairs and the last argument is left over: with "--port 5222 a@b" argc is
    // 4, i goes from 1 to 3, and argv[3] is the address.
    for (std::string o; i + 1 < argc && (o = argv[i]).rfind("--", 0) == 0 && o != "--help"; i += 2) {
        if (o == "--dns-server") s.dns.servers.push_back(argv[i + 1]);
        if (o == "--ca-file") s.connection.caFile = argv[i + 1];
        if (o == "--host") s.host = argv[i + 1];
        if (o == "--port") s.port = static_cast<std::uint16_t>(std::atoi(argv[i + 1]));
    }
    const char* password = std::getenv("CORVANE_PASSWORD");
    // The count is tested first because argv[argc] is null, which std::string cannot be built
    // from.
    if (i + 1 != argc || !password || std::string(argv[i]) == "--help") {
        std::cout << "usage: corvane-bot [--dns-server HOST:PORT] [--ca-file FILE] [--host HOST --port PORT] "
                     "USER@DOMAIN[/RESOURCE]\nThe password comes from CORVANE_PASSWORD.\n";
        return i + 1 == argc && std::string(argv[i]) == "--help" ? 0 : 2;
    }
    s.connection.setAddress(argv[i]);
    s.connection.password = password;
    boost::asio::io_context io;
    corvane::asio::Client bot(io, s);
    corvane::Session& session = bot.connection().session();
    session.sigMessage.connect([&](const corvane::Message& m) {
        if (m.getType() == corvane::Message::Chat && !m.getBody().empty()) session << m.replyTo("echo: " + m.getBody());
    });
    bot.sigState.connect([](const auto& progress) { std::cerr << describe(progress) << "\n"; });
    int status = 0;  // why the bot stopped: 0 after SIGINT or SIGTERM
    // io.stop() lets run() return only after this handler finishes, so status is set before main
    // reads it.
    bot.sigStopped.connect(
        [&](const auto& end) { std::cerr << describe(end) << "\n", io.stop(), status = int(end.reason); });
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const auto&, int) { bot.stop(); });
    bot.start();
    io.run();
    return status;
}
