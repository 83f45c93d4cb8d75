/*
 * Races TCP connects on the io_context. connect() replaces the running Race and posts launch(),
 * which starts one attempt with its own deadline and sets the shared stagger timer that calls
 * launch() again. A finished connect comes back through ended(), which hands over the winning
 * socket or moves on to the next address. The finished flag keeps the handler to a single call, so
 * it is set before the handler runs.
 */
#include <corvane_asio/Connector.h>

#include <algorithm>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace corvane::asio {

using boost::asio::ip::tcp;

struct Connector::Race : std::enable_shared_from_this<Race> {
    struct Attempt {
        explicit Attempt(boost::asio::io_context& io, const tcp::endpoint& to)
            : socket(io), deadline(io), address(to) {}
        tcp::socket socket;
        boost::asio::steady_timer deadline;
        tcp::endpoint address;
        bool timedOut = false;
    };

    Race(boost::asio::io_context& context, const Settings& chosen, std::vector<tcp::endpoint> tried, Handler done)
        : io(context), settings(chosen), addresses(std::move(tried)), handler(std::move(done)), stagger(context) {}

    boost::asio::io_context& io;
    Settings settings;
    std::vector<tcp::endpoint> addresses;
    Handler handler;
    boost::asio::steady_timer stagger;
    std::vector<std::shared_ptr<Attempt>> running;
    std::size_t next = 0;
    bool finished = false;
    // Still host_not_found when there was nothing to try, which is the error an empty list
    // reports.
    boost::system::error_code lastError = boost::asio::error::host_not_found;

    void launch();
    void ended(const std::shared_ptr<Attempt>& attempt, boost::system::error_code error);
    void stop();
};

void Connector::Race::launch() {
    if (finished) return;
    // Out of addresses: attempts still running may yet win, so failure is reported only when none
    // is left.
    if (next == addresses.size()) {
        if (running.empty()) {
            finished = true;
            handler(lastError, tcp::socket(io), {});
        }
        return;
    }
    auto attempt = std::make_shared<Attempt>(io, addresses[next++]);
    running.push_back(attempt);
    const std::weak_ptr<Race> weak = weak_from_this();
    // The pending connect owns the race, which therefore outlives a handler that destroys the
    // Connector; the stagger timer holds only a weak pointer.
    attempt->socket.async_connect(
        attempt->address, [self = shared_from_this(), attempt](const auto& error) { self->ended(attempt, error); });
    attempt->deadline.expires_after(settings.timeout);
    attempt->deadline.async_wait([attempt](const boost::system::error_code& error) {
        if (error) return;
        attempt->timedOut = true;
        boost::system::error_code ignored;
        attempt->socket.close(ignored);
    });
    stagger.expires_after(settings.stagger);
    stagger.async_wait([weak](const boost::system::error_code& error) {
        if (const auto self = weak.lock(); self && !error) self->launch();
    });
}

void Connector::Race::ended(const std::shared_ptr<Attempt>& attempt, boost::system::error_code error) {
    attempt->deadline.cancel();
    running.erase(std::remove(running.begin(), running.end(), attempt), running.end());
    if (finished) return;
    // The flag outranks the connect's own result: a connect that succeeded just as the deadline
    // fired has a closed socket by now.
    if (attempt->timedOut) error = boost::asio::error::timed_out;
    if (!error) {
        // The winner has already left running, so stop() closes only the others.
        stop();
        handler({}, std::move(attempt->socket), attempt->address);
        return;
    }
    lastError = error;
    // RFC 8305 §5: a failed attempt lets the next one start at once.
    stagger.cancel();
    // With a stagger of 250 ms, A starts at 0 and B at 250; if A fails at 300, C starts then
    // instead of at 500.
    launch();
}

void Connector::Race::stop() {
    finished = true;
    stagger.cancel();
    for (const auto& attempt : running) {
        attempt->deadline.cancel();
        boost::system::error_code ignored;
        attempt->socket.close(ignored);
    }
    running.clear();
}

Connector::Connector(boost::asio::io_context& io, const Settings& settings) : io_(io), settings_(settings) {}

// Nothing leaves a destructor: an attempt whose cancellation fails still
// finds the race stopped.
Connector::~Connector() {
    try {
        cancel();
    } catch (...) {}
}

void Connector::connect(const std::vector<tcp::endpoint>& addresses, Handler handler) {
    cancel();
    race_ = std::make_shared<Race>(io_, settings_, addresses, std::move(handler));
    // Started from the loop, so that the handler never runs inside this call.
    boost::asio::post(io_, [weak = std::weak_ptr<Race>(race_)] {
        if (const auto race = weak.lock()) race->launch();
    });
}

void Connector::cancel() {
    // Dropping the pointer is not enough: pending connects own the race too.
    if (race_) race_->stop();
    race_.reset();
}

std::vector<tcp::endpoint> interleaveFamilies(const std::vector<tcp::endpoint>& addresses) {
    if (addresses.empty()) return {};
    const bool firstIsV6 = addresses.front().address().is_v6();
    std::vector<tcp::endpoint> first;
    std::vector<tcp::endpoint> other;
    for (const tcp::endpoint& address : addresses)
        (address.address().is_v6() == firstIsV6 ? first : other).push_back(address);
    std::vector<tcp::endpoint> ordered;
    // For v6 addresses a, b, c and one v4 address x, the order is a, x, b, c.
    for (std::size_t i = 0; i < first.size() || i < other.size(); ++i) {
        if (i < first.size()) ordered.push_back(first[i]);
        if (i < other.size()) ordered.push_back(other[i]);
    }
    return ordered;
}

}  // namespace corvane::asio
