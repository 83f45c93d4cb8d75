#include <corvane_asio/Resolver.h>

#include <boost/asio/io_context.hpp>

// Resolves a numeric address, which needs no name server.
int main() {
    boost::asio::io_context io;
    corvane::asio::Resolver resolver(io, {});
    bool found = false;
    resolver.resolveAddresses("127.0.0.1", 5222, [&](const corvane::asio::Resolver::Addresses& result) {
        found = result.endpoints.size() == 1;
    });
    io.run();
    return found ? 0 : 1;
}
