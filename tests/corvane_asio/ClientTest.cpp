/*
 * Drives a Client towards places on the local machine where no login can succeed, and checks the
 * states it reports and the reason it stops with. The fixture's Dnsmasq serves records that point
 * at a refusing port and at one that does not answer. runToStop collects the states as text and
 * leaves the Stop in the fixture, where the tests read it. Other tests watch the reconnect waits,
 * or stop and destroy the client in the middle of its work and then run the loop on for leftover
 * handlers.
 */
#include <corvane_asio/Client.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/Dnsmasq.h"
#include "support/Listeners.h"
#include "support/Loop.h"

using corvane::asio::Client;

namespace {

// Places that never log in: the client's own steps, up to where it gives up.
class ClientTest : public ::testing::Test {
protected:
    // An srv-host value lists service name, target, port, priority and weight, and a target of "."
    // declares that the service is not offered. So weighted.test has first.test at priority 1,
    // then light.test and heavy.test at priority 5 with weights 0 and 10.
    ClientTest()
        : unanswering(io),
          dns({"--srv-host=_xmpp-client._tcp.none.test,.,0",
               "--srv-host=_xmpp-client._tcp.refusing.test,closed.test," + std::to_string(refusing.port()) + ",0,0",
               "--srv-host=_xmpp-client._tcp.silent.test,silent.test," + std::to_string(unanswering.endpoint().port()) +
                   ",0,0",
               "--srv-host=_xmpp-client._tcp.weighted.test,light.test," + std::to_string(refusing.port()) + ",5,0",
               "--srv-host=_xmpp-client._tcp.weighted.test,heavy.test," + std::to_string(refusing.port()) + ",5,10",
               "--srv-host=_xmpp-client._tcp.weighted.test,first.test," + std::to_string(refusing.port()) + ",1,0",
               "--host-record=closed.test,127.0.0.1", "--host-record=silent.test,127.0.0.1",
               "--host-record=light.test,127.0.0.1", "--host-record=heavy.test,127.0.0.1",
               "--host-record=first.test,127.0.0.1"}) {}

    // Sends the lookups to the fixture's Dnsmasq. reconnect keeps its default, with which
    // runToStop expects the client to give up after one round of places.
    Client::Settings settings(const std::string& jid) {
        Client::Settings s;
        s.connection.setAddress(jid);
        s.connection.password = "secret";
        s.dns.servers = {dns.server()};
        s.connect.timeout = std::chrono::milliseconds(200);
        return s;
    }

    // Runs the client until it stops; the states it went through, one line each.
    std::vector<std::string> runToStop(Client& testling) {
        std::vector<std::string> states;
        // Connected before start() so that "resolving" is not missed. The slot refers to the local
        // vector, so the client must not report further states once this function has returned.
        testling.sigState.connect([&](const Client::Progress& p) { states.push_back(describe(p)); });
        testling.sigStopped.connect([&](const Client::Stop& s) { stopped = s; });
        testling.start();
        EXPECT_TRUE(asiotest::runUntil(io, [&] { return stopped.has_value(); }));
        return states;
    }

    // Members are built in the order of declaration: dns comes after refusing and unanswering
    // because its records contain their ports, and those two need io.
    boost::asio::io_context io;
    boost::asio::ip::tcp::endpoint refusing = asiotest::refusingEndpoint(io);
    asiotest::Unanswering unanswering;
    asiotest::Dnsmasq dns;
    std::optional<Client::Stop> stopped;
};

TEST_F(ClientTest, DotTargetEndsWithNoService) {
    Client testling(io, settings("alice@none.test"));
    EXPECT_EQ((std::vector<std::string>{"resolving", "stopped"}), runToStop(testling));
    EXPECT_EQ(Client::Stop::Reason::NoService, stopped->reason);
}

TEST_F(ClientTest, NameThatDoesNotExistEndsWithNameNotFound) {
    Client testling(io, settings("alice@nowhere.test"));
    // Without SRV records the client falls back to the domain itself at port 5222, so the missing
    // name shows only when its address is looked up.
    EXPECT_EQ((std::vector<std::string>{"resolving", "connecting to nowhere.test:5222", "stopped"}),
              runToStop(testling));
    EXPECT_EQ(Client::Stop::Reason::NameNotFound, stopped->reason);
    EXPECT_NE(std::string::npos, stopped->text.find("nowhere.test")) << stopped->text;
}

TEST_F(ClientTest, RefusingPlaceEndsUnreachable) {
    Client testling(io, settings("alice@refusing.test"));
    const auto states = runToStop(testling);
    EXPECT_EQ(Client::Stop::Reason::Unreachable, stopped->reason);
    EXPECT_EQ("connecting to closed.test:" + std::to_string(refusing.port()), states.at(1));
}

// Priority first; then, at one priority, the draw over the weights (0 and
// 10, zero weights first in the running sum): the top of the range falls on
// the heavier record, whatever order the name server gave.
TEST_F(ClientTest, PlacesInTheOrderOfPriorityAndWeight) {
    Client::Settings s = settings("alice@weighted.test");
    s.random = [](std::uint32_t bound) { return bound; };
    Client testling(io, s);
    const std::string port = ":" + std::to_string(refusing.port());
    EXPECT_EQ(
        (std::vector<std::string>{"resolving", "connecting to first.test" + port, "connecting to heavy.test" + port,
                                  "connecting to light.test" + port, "stopped"}),
        runToStop(testling));
}

TEST_F(ClientTest, UnansweringPlaceTimesOut) {
    Client testling(io, settings("alice@silent.test"));
    runToStop(testling);
    EXPECT_EQ(Client::Stop::Reason::Unreachable, stopped->reason);
    // A refusal also ends as Unreachable, so only the text shows that the timeout was the cause.
    EXPECT_NE(std::string::npos, stopped->text.find("timed out")) << stopped->text;
}

TEST_F(ClientTest, ReconnectingWaitsLongerEachTimeUpToTheMaximum) {
    Client::Settings s = settings("alice@refusing.test");
    s.reconnect = true;
    s.reconnectMinimum = std::chrono::milliseconds(20);
    s.reconnectMaximum = std::chrono::milliseconds(50);
    s.random = [](std::uint32_t bound) { return bound; };  // the top of each wait's range
    Client testling(io, s);
    std::vector<long> waits;
    testling.sigState.connect([&](const Client::Progress& p) {
        if (p.state == Client::State::Waiting) waits.push_back(static_cast<long>(p.wait.count()));
    });
    testling.start();
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return waits.size() == 4; }));
    // Doubling from 20 gives 20, 40 and then 80, which the maximum cuts to 50.
    EXPECT_EQ((std::vector<long>{20, 40, 50, 50}), waits);
}

// Under the sanitizer build, these catch handlers that outlive their client.
TEST_F(ClientTest, DestroyedOrStoppedWithWorkPendingIsQuiet) {
    for (const char* jid : {"alice@silent.test", "alice@example.test", "alice@refusing.test"}) {
        SCOPED_TRACE(jid);
        // steps is how many handlers may run before the client is interrupted, from none to five,
        // so that it is caught in different phases. Odd counts destroy it, even counts stop it.
        for (int steps = 0; steps < 6; ++steps) {
            Client::Settings s = settings(jid);
            s.reconnect = true;
            s.reconnectMinimum = std::chrono::milliseconds(1);
            auto testling = std::make_unique<Client>(io, s);
            bool fired = false;
            testling->sigStopped.connect([&](const Client::Stop&) { fired = true; });
            testling->start();
            // Five steps of at most 20 ms stay below the 200 ms connect timeout, so that timeout
            // does not end the attempt at silent.test first.
            for (int i = 0; i < steps; ++i) io.run_one_for(std::chrono::milliseconds(20));
            if (steps % 2)
                testling.reset();
            else
                testling->stop();
            // An io_context that ran out of work stays stopped, and run_for would return at once
            // without running the leftover handlers.
            io.restart();
            io.run_for(std::chrono::milliseconds(20));
            EXPECT_TRUE(steps % 2 == 1 || fired);  // stop() always ends in sigStopped
        }
    }
}

TEST_F(ClientTest, DestroyedFromItsOwnSignal) {
    auto testling = std::make_unique<Client>(io, settings("alice@refusing.test"));
    testling->sigState.connect([&](const Client::Progress& p) {
        // The client is destroyed while it is emitting, so the code that reports Connecting must
        // not touch the client after the signal returns.
        if (p.state == Client::State::Connecting) testling.reset();
    });
    testling->start();
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return !testling; }));
    io.restart();
    // Gives handlers left over from the destroyed client the chance to run.
    io.run_for(std::chrono::milliseconds(50));
}

}  // namespace
