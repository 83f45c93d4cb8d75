/*
 * Runs c-ares queries on a Boost.Asio io_context without a thread. c-ares reports through
 * socketState() which sockets it wants watched, arm() waits on them, and process() tells c-ares
 * what is ready and resets the one timer that drives its timeouts. A query's state travels through
 * the C callback as a raw pointer that the callback takes back into a unique_ptr, and the result
 * reaches the caller by way of deliver(). Starting or cancelling queries changes the next timeout,
 * so scheduleTimeout() has to follow. Handlers that fire late check the channel pointer, which is
 * null after shutdown().
 */
#include <corvane_asio/Resolver.h>

#include <ares.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

namespace corvane::asio {

namespace {

constexpr int dnsClassInternet = 1;
constexpr int dnsTypeSrv = 33;

// c-ares owns its sockets; the loop only watches them. The descriptor is
// released, never closed, when c-ares says it is done with the socket.
struct Watch {
    Watch(boost::asio::io_context& io, ares_socket_t socket) : descriptor(io, socket) {}
    boost::asio::posix::stream_descriptor descriptor;
    bool wantRead = false;
    bool wantWrite = false;
    bool readArmed = false;
    bool writeArmed = false;
    // Set once c-ares is done with the socket. Wait handlers hold the Watch itself and test this,
    // not the map, where the same socket number may by then belong to a new Watch.
    bool gone = false;
};

void initLibraryOnce() {
    static std::once_flag once;
    // A throw leaves the flag unset, so the next Resolver tries the set-up again.
    std::call_once(once, [] {
        if (const int status = ares_library_init(ARES_LIB_INIT_ALL); status != ARES_SUCCESS)
            throw std::runtime_error(std::string("cannot set up the resolver: ") + ares_strerror(status));
    });
}

bool isDropped(int status) { return status == ARES_ECANCELLED || status == ARES_EDESTRUCTION; }

}  // namespace

struct Resolver::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(boost::asio::io_context& context) : io(context), timer(context) {}

    boost::asio::io_context& io;
    ares_channel channel = nullptr;
    boost::asio::steady_timer timer;
    std::map<ares_socket_t, std::shared_ptr<Watch>> watches;
    // Bumped by cancel(): answers already on their way for an older
    // generation are dropped.
    unsigned generation = 0;

    struct ServiceQuery;
    struct ServiceKind;
    struct AddressQuery;

    void open(const Settings& settings);
    void shutdown();

    static void socketState(void* data, ares_socket_t socket, int readable, int writable);
    void arm(ares_socket_t socket, const std::shared_ptr<Watch>& watch);
    void process(ares_socket_t readable, ares_socket_t writable);
    void scheduleTimeout();

    // Posts the handler, so that it never runs inside a c-ares callback, where destroying the
    // Resolver would destroy the channel in use. Example: a query is asked in generation 0,
    // cancel() raises it to 1, and the posted answer is dropped because 0 no longer matches. The
    // locked pointer keeps the Impl alive while the handler runs.
    template <class Handler>
    void deliver(unsigned askedIn, Handler handler) {
        boost::asio::post(
            io,
            [weak = weak_from_this(), askedIn, handler = std::move(handler)]() mutable {
                const auto self = weak.lock();
                if (self && self->channel && self->generation == askedIn) handler();
            });
    }
};

void Resolver::Impl::open(const Settings& settings) {
    initLibraryOnce();
    ares_options options{};
    options.sock_state_cb = &Impl::socketState;
    options.sock_state_cb_data = this;
    options.timeout = static_cast<int>(settings.timeout.count());
    options.tries = settings.tries;
    // c-ares reads only the options named here; ARES_OPT_TIMEOUTMS makes the timeout count in
    // milliseconds.
    const int mask = ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
    if (const int status = ares_init_options(&channel, &options, mask); status != ARES_SUCCESS)
        throw std::runtime_error(std::string("cannot set up the resolver: ") + ares_strerror(status));
    if (settings.servers.empty()) return;
    std::string list;
    for (const std::string& server : settings.servers) list += (list.empty() ? "" : ",") + server;
    if (const int status = ares_set_servers_ports_csv(channel, list.c_str()); status != ARES_SUCCESS) {
        // The constructor is about to throw, so ~Resolver() will not run to destroy the channel.
        shutdown();
        throw std::runtime_error("not a name server (HOST:PORT): " + list);
    }
}

void Resolver::Impl::shutdown() {
    if (!channel) return;
    ++generation;
    timer.cancel();
    // Calls the pending queries back with ARES_EDESTRUCTION and closes the
    // sockets, after saying so through socketState.
    ares_destroy(channel);
    channel = nullptr;
    for (auto& [socket, watch] : watches) {
        watch->gone = true;
        watch->descriptor.release();
    }
    watches.clear();
}

void Resolver::Impl::socketState(void* data, ares_socket_t socket, int readable, int writable) {
    Impl& self = *static_cast<Impl*>(data);
    auto found = self.watches.find(socket);
    if (!readable && !writable) {
        if (found != self.watches.end()) {
            found->second->gone = true;
            found->second->descriptor.release();  // cancels its waits; the socket is c-ares's to close
            self.watches.erase(found);
        }
        return;
    }
    if (found == self.watches.end())
        found = self.watches.emplace(socket, std::make_shared<Watch>(self.io, socket)).first;
    found->second->wantRead = readable != 0;
    found->second->wantWrite = writable != 0;
    self.arm(socket, found->second);
}

void Resolver::Impl::arm(ares_socket_t socket, const std::shared_ptr<Watch>& watch) {
    using Wait = boost::asio::posix::stream_descriptor::wait_type;
    const auto waitFor = [this, socket, watch](Wait type, bool Watch::*armed) {
        (*watch).*armed = true;
        // A wait fires once. Its handler holds the Watch, which stays valid even when process()
        // makes c-ares drop the socket and socketState() erases it from the map.
        watch->descriptor.async_wait(
            type, [weak = weak_from_this(), socket, watch, type, armed](const boost::system::error_code& error) {
                (*watch).*armed = false;
                const auto self = weak.lock();
                if (error || watch->gone || !self || !self->channel) return;
                if (type == Wait::wait_read)
                    self->process(socket, ARES_SOCKET_BAD);
                else
                    self->process(ARES_SOCKET_BAD, socket);
                // process() may have ended the socket; otherwise the wait is renewed for whatever
                // c-ares still wants.
                if (!watch->gone) self->arm(socket, watch);
            });
    };
    if (watch->wantRead && !watch->readArmed) waitFor(Wait::wait_read, &Watch::readArmed);
    if (watch->wantWrite && !watch->writeArmed) waitFor(Wait::wait_write, &Watch::writeArmed);
}

void Resolver::Impl::process(ares_socket_t readable, ares_socket_t writable) {
    // Query callbacks run in here, but they only post their results, so the channel still exists
    // for the next step.
    ares_process_fd(channel, readable, writable);
    scheduleTimeout();
}

void Resolver::Impl::scheduleTimeout() {
    timeval wait{};
    if (!ares_timeout(channel, nullptr, &wait)) {
        timer.cancel();
        return;
    }
    // Setting a new expiry aborts the previous wait, so the old one cannot fire as well; 1 s and
    // 500000 µs become 1.5 s.
    timer.expires_after(std::chrono::seconds(wait.tv_sec) + std::chrono::microseconds(wait.tv_usec));
    timer.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
        const auto self = weak.lock();
        // No socket is ready: this call only lets c-ares retry or give up the queries whose time
        // is up.
        if (!error && self && self->channel) self->process(ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    });
}

Resolver::Resolver(boost::asio::io_context& io, const Settings& settings) : impl_(std::make_shared<Impl>(io)) {
    impl_->open(settings);
}

// Nothing leaves a destructor: a wait whose cancellation fails finds the
// channel gone.
Resolver::~Resolver() {
    try {
        // Must be explicit: a pending query holds a reference to the Impl, which would otherwise
        // outlive impl_ with its channel open.
        impl_->shutdown();
    } catch (...) {}
}

void Resolver::cancel() {
    // Drops answers already posted; ares_cancel() then ends the queries still waiting. The channel
    // stays open for new ones.
    ++impl_->generation;
    ares_cancel(impl_->channel);
    impl_->scheduleTimeout();
}

// Both SRV queries of one domain; the handler gets the records once both answered.
struct Resolver::Impl::ServiceQuery {
    std::shared_ptr<Impl> impl;
    unsigned generation;
    Resolver::ServiceHandler handler;
    std::vector<ServiceRecord> records;
    int pending = 2;
    bool dropped = false;
};

// One of the two SRV queries.
struct Resolver::Impl::ServiceKind {
    ServiceQuery* query;
    bool directTls;
};

// Asks for both SRV kinds at once and gathers the answers in one ServiceQuery. A query that fails
// adds no records, so the handler gets an empty list when both fail. The records stand in order of
// arrival, not of priority.
void Resolver::resolveService(const std::string& domain, ServiceHandler handler) {
    // pending is 2 before either query is sent, since c-ares may answer the first inside
    // ares_query(); a count of 1 would then free the state that the second still needs.
    auto* query = new Impl::ServiceQuery{impl_, impl_->generation, std::move(handler), {}, 2, false};
    const auto answered = [](void* arg, int status, int, unsigned char* answer, int length) {
        std::unique_ptr<Impl::ServiceKind> kind(static_cast<Impl::ServiceKind*>(arg));
        Impl::ServiceQuery* q = kind->query;
        if (isDropped(status)) q->dropped = true;
        ares_srv_reply* replies = nullptr;
        if (status == ARES_SUCCESS && ares_parse_srv_reply(answer, length, &replies) == ARES_SUCCESS) {
            for (const ares_srv_reply* r = replies; r; r = r->next)
                q->records.push_back({r->host, r->port, r->priority, r->weight, kind->directTls});
            ares_free_data(replies);
        }
        if (--q->pending > 0) return;
        std::unique_ptr<Impl::ServiceQuery> done(q);
        if (!done->dropped)
            done->impl->deliver(done->generation, [handler = std::move(done->handler),
                                                   records = std::move(done->records)]() { handler(records); });
    };
    ares_query(impl_->channel, ("_xmpp-client._tcp." + domain).c_str(), dnsClassInternet, dnsTypeSrv, answered,
               new Impl::ServiceKind{query, false});
    ares_query(impl_->channel, ("_xmpps-client._tcp." + domain).c_str(), dnsClassInternet, dnsTypeSrv, answered,
               new Impl::ServiceKind{query, true});
    impl_->scheduleTimeout();
}

struct Resolver::Impl::AddressQuery {
    std::shared_ptr<Impl> impl;
    unsigned generation;
    std::uint16_t port;
    AddressHandler handler;
};

namespace {

// Reads anything but AF_INET6 as IPv4, so the caller filters the families first. The port is
// passed in because the lookup is made without a service name.
boost::asio::ip::tcp::endpoint endpointOf(const sockaddr* address, std::uint16_t port) {
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        boost::asio::ip::address_v6::bytes_type bytes;
        std::copy(std::begin(v6->sin6_addr.s6_addr), std::end(v6->sin6_addr.s6_addr), bytes.begin());
        return {boost::asio::ip::address_v6(bytes, v6->sin6_scope_id), port};
    }
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    // s_addr is in network byte order, while address_v4 takes an integer in host order; the IPv6
    // bytes need no such swap.
    return {boost::asio::ip::address_v4(ntohl(v4->sin_addr.s_addr)), port};
}

}  // namespace

void Resolver::resolveAddresses(const std::string& host, std::uint16_t port, AddressHandler handler) {
    auto* query = new Impl::AddressQuery{impl_, impl_->generation, port, std::move(handler)};
    const auto answered = [](void* arg, int status, int, ares_addrinfo* info) {
        std::unique_ptr<Impl::AddressQuery> q(static_cast<Impl::AddressQuery*>(arg));
        Addresses result;
        if (status == ARES_SUCCESS && info) {
            for (const ares_addrinfo_node* node = info->nodes; node; node = node->ai_next)
                if (node->ai_family == AF_INET || node->ai_family == AF_INET6)
                    result.endpoints.push_back(endpointOf(node->ai_addr, q->port));
        }
        // Freed before the drop check, so that no way out leaves it behind.
        if (info) ares_freeaddrinfo(info);
        if (isDropped(status)) return;
        // Success without a usable address counts as a missing name, not as a failure of the name
        // servers.
        if (status == ARES_SUCCESS && result.endpoints.empty()) status = ARES_ENODATA;
        if (status != ARES_SUCCESS) {
            // For example, ARES_ENOTFOUND gives NotFound, while ARES_ETIMEOUT gives Failed.
            const bool missing = status == ARES_ENOTFOUND || status == ARES_ENODATA || status == ARES_ENONAME;
            result.status = missing ? Addresses::Status::NotFound : Addresses::Status::Failed;
            result.error = ares_strerror(status);
        }
        q->impl->deliver(q->generation,
                         [handler = std::move(q->handler), result = std::move(result)]() { handler(result); });
    };
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ares_getaddrinfo(impl_->channel, host.c_str(), nullptr, &hints, answered, query);
    impl_->scheduleTimeout();
}

}  // namespace corvane::asio
