// Runs the registered scenarios on one generated stream and prints, for each,
// the median wall time of repeated runs, the rate, the ratio to its floor and
// the allocations per unit.
//
//   corvane_bench [--stanzas N] [--repeat R] [--only NAME] [--list] [--once]
//   corvane_bench --memory MiB [--only NAME]
//   corvane_bench --sessions N
//   corvane_bench --unacked N
//   corvane_bench --tls-sessions N
//
// --list prints "name baseline count unit" per scenario (count for the chosen N);
// --once runs the named scenario a single time inside bench_measured(), the
// function the callgrind run of scripts/bench counts instructions in, and
// prints "allocations A" for that run.
// --memory pushes that many MiB of stanzas through each stream reader and
// prints the resident size at every tenth.
// --sessions prints the heap of one idle logged-in session and the peak
// resident size of N of them.
// --unacked prints the heap of stream management's queue of N unacknowledged
// stanzas.
// --tls-sessions prints what the TLS layer costs over N connections: the
// trust store's load, the client's CPU to start one, the heap of an idle one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "Allocations.h"
#include "Memory.h"
#include "Scenario.h"

namespace bench {

Registrar::Registrar(int order, Scenario scenario) { registry().emplace_back(order, std::move(scenario)); }

std::vector<std::pair<int, Scenario>>& registry() {
    static std::vector<std::pair<int, Scenario>> scenarios;
    return scenarios;
}

namespace {
volatile std::size_t sink;
}

void consume(std::size_t value) { sink = sink + value; }

}  // namespace bench

// Not inlined and with C linkage, so callgrind can be told to count only in here.
extern "C" __attribute__((noinline)) void bench_measured(const std::function<void()>& run) { run(); }

namespace {

double secondsOf(const std::function<void()>& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void usage() {
    std::fprintf(stderr,
                 "usage: corvane_bench [--stanzas N] [--repeat R] [--only NAME] [--list] [--once]\n"
                 "       corvane_bench --memory MiB [--only NAME]\n"
                 "       corvane_bench --sessions N\n"
                 "       corvane_bench --unacked N\n"
                 "       corvane_bench --tls-sessions N\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    bench::StreamShape shape;
    int repeat = 5;
    std::string only;
    bool list = false;
    bool once = false;
    double memory = 0;
    long sessions = 0;
    long unacked = 0;
    long tlsSessions = 0;
    for (int i = 1; i < argc; ++i) {
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (!std::strcmp(argv[i], "--stanzas"))
            shape.stanzas = std::strtoul(value(), nullptr, 10);
        else if (!std::strcmp(argv[i], "--repeat"))
            repeat = std::max(1, std::atoi(value()));
        else if (!std::strcmp(argv[i], "--only"))
            only = value();
        else if (!std::strcmp(argv[i], "--list"))
            list = true;
        else if (!std::strcmp(argv[i], "--once"))
            once = true;
        else if (!std::strcmp(argv[i], "--memory"))
            memory = std::atof(value());
        else if (!std::strcmp(argv[i], "--sessions"))
            sessions = std::atol(value());
        else if (!std::strcmp(argv[i], "--unacked"))
            unacked = std::atol(value());
        else if (!std::strcmp(argv[i], "--tls-sessions"))
            tlsSessions = std::atol(value());
        else
            usage();
    }

    auto& scenarios = bench::registry();
    std::stable_sort(scenarios.begin(), scenarios.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    if (unacked > 0) {
        bench::runUnackedQueue(unacked);
        return 0;
    }
    if (tlsSessions > 0) {
        bench::runTlsFootprint(tlsSessions);
        return 0;
    }
    if (sessions > 0) {
        // Only the stream header is needed, and the peak size is then the sessions'.
        shape.stanzas = 0;
        bench::runFootprint(bench::generateStream(shape), sessions);
        return 0;
    }

    bench::GeneratedStream stream = bench::generateStream(shape);
    std::vector<std::string> pieces = stream.pieces(4096);
    bench::Context context{stream, pieces};
    if (memory > 0) {
        bench::runMemory(context, only, memory);
        return 0;
    }

    if (!once && !list)
        std::printf("%zu stanzas, %zu bytes in %zu pieces of 4 KiB; median of %d runs\n\n", stream.stanzas.size(),
                    stream.whole().size(), pieces.size(), repeat);
    if (!once && !list)
        std::printf("%-28s %12s %14s %10s %12s  %s\n", "scenario", "median ms", "units/s", "ratio", "allocs/unit",
                    "against");

    std::map<std::string, double> medians;
    bool found = false;
    for (auto& [order, scenario] : scenarios) {
        if (!only.empty() && scenario.name != only) continue;
        found = true;
        bench::Workload workload = scenario.prepare(context);
        if (list) {
            std::printf("%s %s %zu %s\n", scenario.name.c_str(),
                        scenario.baseline.empty() ? "-" : scenario.baseline.c_str(), workload.units,
                        scenario.unit.c_str());
            continue;
        }
        if (once) {
            const std::size_t before = bench::allocations();
            bench_measured(workload.run);
            std::printf("allocations %zu\n", bench::allocations() - before);
            continue;
        }
        const std::size_t before = bench::allocations();
        workload.run();  // warm caches and allocator; its allocations are counted
        const double allocations =
            static_cast<double>(bench::allocations() - before) / static_cast<double>(workload.units);
        std::vector<double> times;
        for (int r = 0; r < repeat; ++r) times.push_back(secondsOf(workload.run));
        std::sort(times.begin(), times.end());
        double median = times[times.size() / 2];
        medians[scenario.name] = median;
        auto base = medians.find(scenario.baseline);
        char ratio[32] = "";
        if (base != medians.end()) std::snprintf(ratio, sizeof ratio, "%.2f", median / base->second);
        std::printf("%-28s %12.2f %14.0f %10s %12.1f  %s\n", scenario.name.c_str(), median * 1e3,
                    static_cast<double>(workload.units) / median, ratio, allocations,
                    scenario.baseline.empty() ? "" : scenario.baseline.c_str());
        std::fflush(stdout);
    }
    if (!found) {
        std::fprintf(stderr, "no scenario named %s\n", only.c_str());
        return 1;
    }
    return 0;
}
