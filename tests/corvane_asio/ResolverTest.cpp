/*
 * Checks the service and address lookups of Resolver against a Dnsmasq with fixed records, and its
 * behaviour with numeric addresses, missing names, unusable servers and lookups that are cancelled
 * or abandoned. The helpers services() and addresses() start a lookup, run the loop until the
 * answer arrives and return it. Service records are compared as one line of text, sorted first so
 * that the order of the answers does not matter.
 */
#include <corvane_asio/Resolver.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/Dnsmasq.h"
#include "support/Loop.h"

using corvane::ServiceRecord;
using corvane::asio::Resolver;

namespace {

// Takes the records by value because it sorts them. Priority, target and port form the key;
// records that differ only in weight or directTls would have no fixed order. An empty target is
// written as ".".
std::string text(std::vector<ServiceRecord> records) {
    std::sort(records.begin(), records.end(), [](const ServiceRecord& a, const ServiceRecord& b) {
        return std::tie(a.priority, a.target, a.port) < std::tie(b.priority, b.target, b.port);
    });
    std::string out;
    for (const ServiceRecord& r : records)
        out += (out.empty() ? "" : ", ") + (r.target.empty() ? "." : r.target) + ":" + std::to_string(r.port) + " p" +
               std::to_string(r.priority) + " w" + std::to_string(r.weight) + (r.directTls ? " tls" : "");
    return out;
}

class ResolverTest : public ::testing::Test {
protected:
    // example.test offers both services, with different priorities and weights. starttls.test
    // declines the xmpps-client service with a "." target and offers the other one. plain.test has
    // an address but no service records.
    ResolverTest()
        : dns({"--srv-host=_xmpp-client._tcp.example.test,b.example.test,5222,20,0",
               "--srv-host=_xmpp-client._tcp.example.test,a.example.test,5269,10,60",
               "--srv-host=_xmpps-client._tcp.example.test,a.example.test,5223,10,40",
               "--srv-host=_xmpps-client._tcp.starttls.test,.,0",
               "--srv-host=_xmpp-client._tcp.starttls.test,xmpp.starttls.test,5222,0,0",
               "--host-record=a.example.test,127.0.0.2,::1", "--host-record=plain.test,127.0.0.3"}),
          testling(io, Resolver::Settings{{dns.server()}, std::chrono::milliseconds(2000), 2}) {}

    std::string services(const std::string& domain) {
        std::optional<std::vector<ServiceRecord>> got;
        testling.resolveService(
            domain, [&](std::vector<ServiceRecord> records) { got = std::move(records); });
        EXPECT_TRUE(asiotest::runUntil(io, [&] { return got.has_value(); }));
        // "(no answer)" keeps a lookup that never called back apart from one that answered with no
        // records, which gives an empty string.
        return got ? text(*got) : "(no answer)";
    }

    Resolver::Addresses addresses(const std::string& host) {
        std::optional<Resolver::Addresses> got;
        testling.resolveAddresses(
            host, 5222, [&](const Resolver::Addresses& result) { got = result; });
        EXPECT_TRUE(asiotest::runUntil(io, [&] { return got.has_value(); }));
        // A lookup without an answer has already failed the expectation above; the default value
        // lets the caller go on.
        return got.value_or(Resolver::Addresses{});
    }

    // dns has to be built before testling, whose settings take its address, and io has to outlive
    // testling.
    asiotest::Dnsmasq dns;
    boost::asio::io_context io;
    Resolver testling;
};

TEST_F(ResolverTest, BothServicesWithPriorityWeightAndKind) {
    // The answers for both services arrive as one list. At priority 10 the target is the same, so
    // port 5223 sorts before 5269.
    EXPECT_EQ("a.example.test:5223 p10 w40 tls, a.example.test:5269 p10 w60, b.example.test:5222 p20 w0",
              services("example.test"));
}

TEST_F(ResolverTest, DotTargetIsReturnedForTheOrderToRefuse) {
    // The declined service stays in the list with an empty target, so a caller can tell a refusal
    // from a domain without records.
    EXPECT_EQ(".:0 p0 w0 tls, xmpp.starttls.test:5222 p0 w0", services("starttls.test"));
}

TEST_F(ResolverTest, NameWithoutRecordsGivesNone) {
    // The first name exists but has no service records, the second does not exist at all; both
    // give an empty list and not an error.
    EXPECT_EQ("", services("plain.test"));
    EXPECT_EQ("", services("nowhere.test"));
}

TEST_F(ResolverTest, AddressesOfBothFamilies) {
    const Resolver::Addresses found = addresses("a.example.test");
    EXPECT_EQ(Resolver::Addresses::Status::Found, found.status);
    std::vector<std::string> texts;
    for (const auto& e : found.endpoints) texts.push_back(e.address().to_string() + " " + std::to_string(e.port()));
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ((std::vector<std::string>{"127.0.0.2 5222", "::1 5222"}), texts);
}

TEST_F(ResolverTest, NumericAddressNeedsNoQuery) {
    const Resolver::Addresses found = addresses("127.0.0.9");
    // Has to end the test on failure, since the next line reads the first element.
    ASSERT_EQ(1u, found.endpoints.size());
    EXPECT_EQ("127.0.0.9", found.endpoints[0].address().to_string());
}

TEST_F(ResolverTest, NameThatDoesNotExistIsNotFound) {
    const Resolver::Addresses found = addresses("nowhere.test");
    EXPECT_EQ(Resolver::Addresses::Status::NotFound, found.status);
    EXPECT_TRUE(found.endpoints.empty());
    EXPECT_FALSE(found.error.empty());
}

TEST_F(ResolverTest, DestroyedWithLookupsPendingCallsNothing) {
    bool called = false;
    {
        Resolver pending(io, Resolver::Settings{{dns.server()}, std::chrono::milliseconds(2000), 2});
        pending.resolveService(
            "example.test", [&](std::vector<ServiceRecord>) { called = true; });
        // Starts the second kind of lookup too, so that both kinds are pending when the resolver
        // goes.
        pending.resolveAddresses("a.example.test", 1, [&](const Resolver::Addresses&) { called = true; });
        // The queries have left; their answers are not read yet.
    }
    io.restart();
    io.run_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(called);
}

TEST_F(ResolverTest, CancelledLookupsCallNothingAndLaterOnesAnswer) {
    bool called = false;
    testling.resolveService("example.test", [&](std::vector<ServiceRecord>) { called = true; });
    testling.cancel();
    // Running the loop for this lookup also gives the cancelled one its chance to call back, and
    // shows that the resolver can still be used after cancel().
    EXPECT_EQ("", services("plain.test"));
    EXPECT_FALSE(called);
}

TEST(ResolverSettings, ServerThatIsNoAddressIsRefused) {
    boost::asio::io_context io;
    // The bad address is refused by the constructor, before any lookup is made.
    EXPECT_THROW(Resolver(io, Resolver::Settings{{"no server"}, std::chrono::milliseconds(100), 1}),
                 std::runtime_error);
}

TEST(ResolverSettings, UnreachableServerFailsTheAddressLookup) {
    boost::asio::io_context io;
    Resolver testling(io, Resolver::Settings{{"127.0.0.1:1"}, std::chrono::milliseconds(100), 1});
    std::optional<Resolver::Addresses> got;
    testling.resolveAddresses(
        "a.example.test", 5222, [&](const Resolver::Addresses& result) { got = result; });
    ASSERT_TRUE(asiotest::runUntil(io, [&] { return got.has_value(); }));
    // Failed differs from NotFound: no usable answer came, so nothing is known about whether the
    // name exists.
    EXPECT_EQ(Resolver::Addresses::Status::Failed, got->status);
}

}  // namespace
