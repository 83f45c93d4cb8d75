/*
 * Checks how Connector gets one open socket out of a list of addresses when some refuse or stay
 * silent, and how interleaveFamilies orders such a list. The fixture's connect() makes a Connector
 * for the call, runs the loop until the callback comes and returns what it was given. The
 * interleaving cases are a table and need no network.
 */
#include <corvane_asio/Connector.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/Listeners.h"
#include "support/Loop.h"

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;
using corvane::asio::Connector;

namespace {

// What the callback was given. The socket is reduced to whether it was open, because it closes
// when the callback returns.
struct Result {
    boost::system::error_code error;
    bool open = false;
    tcp::endpoint address;
};

class ConnectorTest : public ::testing::Test {
protected:
    // The result is empty when no callback came within the loop's bound, so tests assert it before
    // reading it.
    std::optional<Result> connect(const std::vector<tcp::endpoint>& addresses, Connector::Settings settings) {
        Connector testling(io, settings);
        std::optional<Result> got;
        testling.connect(addresses,
                         [&](const boost::system::error_code& error, tcp::socket socket, const tcp::endpoint& address) {
                             got = Result{error, socket.is_open(), address};
                         });
        // Holds for an empty address list too, where the outcome is known at once: the callback
        // still has to come through the loop.
        EXPECT_FALSE(got) << "called back inside connect()";
        asiotest::runUntil(io, [&] { return got.has_value(); });
        return got;
    }

    boost::asio::io_context io;
    // Port 0 lets the system choose a free port. Nothing calls accept(), but the kernel completes
    // connections into the listen queue, which is enough for a client to connect.
    tcp::acceptor listening{io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)};
};

TEST_F(ConnectorTest, RefusedAddressLetsTheNextOneConnect) {
    const auto got = connect({asiotest::refusingEndpoint(io), listening.local_endpoint()}, {});
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->error);
    EXPECT_TRUE(got->open);
    EXPECT_EQ(listening.local_endpoint(), got->address);
}

// The first attempt would wait far beyond the loop's bound: only the
// staggered second attempt can connect in time.
TEST_F(ConnectorTest, UnansweredAddressDoesNotHoldBackTheNext) {
    asiotest::Unanswering silent(io);
    const auto got = connect({silent.endpoint(), listening.local_endpoint()},
                             {std::chrono::milliseconds(50), std::chrono::minutes(5)});
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->error);
    EXPECT_EQ(listening.local_endpoint(), got->address);
}

TEST_F(ConnectorTest, EveryAddressFailingGivesTheLastFailure) {
    asiotest::Unanswering silent(io);
    const auto got = connect({asiotest::refusingEndpoint(io), silent.endpoint()},
                             {std::chrono::milliseconds(50), std::chrono::milliseconds(200)});
    ASSERT_TRUE(got);
    // The refusal comes first and the silent address runs into its 200 ms timeout later, so
    // timed_out is the last failure and the one reported.
    EXPECT_EQ(boost::asio::error::timed_out, got->error);
    EXPECT_FALSE(got->open);
}

TEST_F(ConnectorTest, NoAddressIsHostNotFound) {
    const auto got = connect({}, {});
    ASSERT_TRUE(got);
    EXPECT_EQ(boost::system::error_code(boost::asio::error::host_not_found), got->error);
}

TEST_F(ConnectorTest, DestroyedOrCancelledWhileConnectingCallsNothing) {
    asiotest::Unanswering silent(io);
    bool called = false;
    const auto handler = [&](const boost::system::error_code&, tcp::socket, const tcp::endpoint&) { called = true; };
    {
        Connector destroyed(io, {});
        destroyed.connect({silent.endpoint()}, handler);
        io.run_for(std::chrono::milliseconds(20));
    }
    Connector cancelled(io, {});
    // The second address accepts connections, so an attempt that outlived cancel() could reach the
    // handler with an open socket.
    cancelled.connect({silent.endpoint(), listening.local_endpoint()}, handler);
    io.poll();
    cancelled.cancel();
    // Without this, a loop that had run out of work would return at once and late handlers would
    // go unnoticed.
    io.restart();
    io.run_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(called);
}

struct InterleaveCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::vector<const char*> in;
    std::vector<const char*> out;
};

class Interleave : public ::testing::TestWithParam<InterleaveCase> {};

TEST_P(Interleave, AlternatesFamiliesFromTheFirst) {
    std::vector<tcp::endpoint> in;
    for (const char* a : GetParam().in) in.emplace_back(make_address(a), 5222);
    std::vector<std::string> out;
    for (const tcp::endpoint& e : corvane::asio::interleaveFamilies(in)) out.push_back(e.address().to_string());
    EXPECT_EQ(std::vector<std::string>(GetParam().out.begin(), GetParam().out.end()), out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Interleave,
    ::testing::Values(InterleaveCase{"Empty", {}, {}},
                      InterleaveCase{
                          "SixFirst", {"::1", "::2", "10.0.0.1", "10.0.0.2"}, {"::1", "10.0.0.1", "::2", "10.0.0.2"}},
                      InterleaveCase{"FourFirst", {"10.0.0.1", "::1", "::2"}, {"10.0.0.1", "::1", "::2"}},
                      InterleaveCase{"OneFamily", {"10.0.0.2", "10.0.0.1"}, {"10.0.0.2", "10.0.0.1"}}),
    [](const ::testing::TestParamInfo<InterleaveCase>& c) { return std::string(c.param.name); });

}  // namespace
