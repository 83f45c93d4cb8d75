/*
 * Checks the order in which orderServiceEndpoints lists the hosts to try, given a domain's service
 * records. Lower priorities come first, records of equal priority are ordered by weighted random
 * draws, and direct TLS records share one order with the others. The random source is a script
 * that answers with fixed draws and notes the totals it was asked with, so each order is
 * repeatable. The resulting list is flattened into one line of text for comparison.
 */
#include <corvane/ServiceEndpoints.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using corvane::ServiceEndpoint;
using corvane::ServiceRecord;

namespace {

// The last field marks direct TLS. It is false here and true in srvs, which is the only difference
// between the two helpers.
ServiceRecord srv(const char* target, std::uint16_t port, std::uint16_t priority, std::uint16_t weight) {
    return {target, port, priority, weight, false};
}

ServiceRecord srvs(const char* target, std::uint16_t port, std::uint16_t priority, std::uint16_t weight) {
    return {target, port, priority, weight, true};
}

// "host:port", with " tls" for direct TLS, so that a whole order reads as one line.
std::string text(const std::vector<ServiceEndpoint>& endpoints) {
    std::string out;
    for (const ServiceEndpoint& e : endpoints) {
        if (!out.empty()) out += ", ";
        out += e.host + ":" + std::to_string(e.port) + (e.directTls ? " tls" : "");
    }
    return out;
}

// A case fixes both the answers of the random source and the questions put to it, so a wrong total
// shows up even when the resulting order happens to be right.
struct OrderCase {
    const char* name;
    std::vector<ServiceRecord> records;
    std::vector<std::uint32_t> draws;   // what the random source answers, in turn
    std::vector<std::uint32_t> bounds;  // the totals it must be asked with, in turn
    const char* expected;
};

class ServiceOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ServiceOrder, OrdersRecordsIntoEndpoints) {
    const OrderCase& c = GetParam();
    std::vector<std::uint32_t> bounds;
    std::size_t next = 0;
    // Answers 0 once the script runs out. A surplus draw then does not read past the list, and it
    // still fails the test because its bound has been recorded.
    const auto random = [&](std::uint32_t bound) {
        bounds.push_back(bound);
        return next < c.draws.size() ? c.draws[next++] : 0;
    };
    EXPECT_EQ(c.expected, text(corvane::orderServiceEndpoints("example.net", c.records, random)));
    // Also checks how many draws were made. Empty bounds mean the random source must not be asked
    // at all, as when no two records share a priority.
    EXPECT_EQ(c.bounds, bounds);
}

// A draw picks the first record whose running sum reaches it. In ChosenRecordLeavesTheDraw the
// sums are 1, 3 and 6, so 6 picks c; a and b remain with a total of 3, where 1 picks a, and b
// follows without a draw. A draw above the total, 99 against 2, picks the last record. A target of
// "." or "" offers no service of its own kind only, so records of the other kind stay. The domain
// itself on port 5222 is used only when there are no records.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceOrder,
    ::testing::Values(
        OrderCase{"NoRecordsFallsBackToTheDomain", {}, {}, {}, "example.net:5222"},
        OrderCase{"LowestPriorityFirst",
                  {srv("c", 3, 30, 0), srv("a", 1, 10, 0), srv("b", 2, 20, 0)},
                  {},
                  {},
                  "a:1, b:2, c:3"},
        // Weights 10 and 30 make a total of 40; a draw of 11 passes a's sum of 10.
        OrderCase{"DrawBeyondFirstWeightPicksSecond", {srv("a", 1, 5, 10), srv("b", 2, 5, 30)}, {11}, {40}, "b:2, a:1"},
        OrderCase{"DrawWithinFirstWeightPicksFirst", {srv("a", 1, 5, 10), srv("b", 2, 5, 30)}, {10}, {40}, "a:1, b:2"},
        // Zero weights go first in the running sum, so a draw of 0 picks them.
        OrderCase{
            "ZeroWeightOnlyOnDrawOfZero", {srv("heavy", 1, 0, 60), srv("zero", 2, 0, 0)}, {0}, {60}, "zero:2, heavy:1"},
        OrderCase{"ChosenRecordLeavesTheDraw",
                  {srv("a", 1, 0, 1), srv("b", 2, 0, 2), srv("c", 3, 0, 3)},
                  {6, 1},
                  {6, 3},
                  "c:3, a:1, b:2"},
        OrderCase{"DrawAboveTotalIsClamped", {srv("a", 1, 0, 1), srv("b", 2, 0, 1)}, {99}, {2}, "b:2, a:1"},
        OrderCase{"KindsMixedByPriority",
                  {srv("plain", 5222, 20, 0), srvs("direct", 5223, 10, 0), srv("backup", 5222, 30, 0)},
                  {},
                  {},
                  "direct:5223 tls, plain:5222, backup:5222"},
        OrderCase{"KindsMixedByWeight",
                  {srvs("direct", 5223, 10, 1), srv("plain", 5222, 10, 9)},
                  {5},
                  {10},
                  "plain:5222, direct:5223 tls"},
        OrderCase{"TrailingDotDropped", {srv("xmpp.example.net.", 5222, 0, 0)}, {}, {}, "xmpp.example.net:5222"},
        OrderCase{"DotTargetMeansNoService", {srv(".", 0, 0, 0)}, {}, {}, ""},
        OrderCase{"EmptyTargetMeansNoService", {srv("", 0, 0, 0)}, {}, {}, ""},
        OrderCase{
            "DotForDirectTlsLeavesStartTls", {srvs(".", 0, 0, 0), srv("plain", 5222, 0, 0)}, {}, {}, "plain:5222"},
        OrderCase{"DotForStartTlsLeavesDirectTls",
                  {srv(".", 0, 0, 0), srvs("direct", 5223, 0, 0)},
                  {},
                  {},
                  "direct:5223 tls"},
        // The domain published records, so its own addresses are not a fallback.
        OrderCase{"DotForDirectTlsAloneMeansNoService", {srvs(".", 0, 0, 0)}, {}, {}, ""}),
    [](const ::testing::TestParamInfo<OrderCase>& c) { return std::string(c.param.name); });

}  // namespace
