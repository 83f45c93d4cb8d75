#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "StreamGenerator.h"

namespace bench {

// What every scenario gets: the generated stream and its 4 KiB pieces.
struct Context {
    const GeneratedStream& stream;
    const std::vector<std::string>& pieces;
};

// The measured work of a scenario: run does it once (it must be repeatable)
// and handles units of work (stanzas, queries, operations).
struct Workload {
    std::size_t units = 0;
    std::function<void()> run;
};

struct Scenario {
    std::string name;
    // The scenario the ratio is taken against; empty for a floor itself.
    std::string baseline;
    std::string unit;
    // Builds the workload; what it does is not measured.
    std::function<Workload(const Context&)> prepare;
};

// Scenarios register themselves from their own files, in this order of
// registration within a file; the list is sorted by the order key.
struct Registrar {
    Registrar(int order, Scenario scenario);
};

std::vector<std::pair<int, Scenario>>& registry();

// Keeps results alive so the compiler cannot drop the work that made them.
void consume(std::size_t value);

}  // namespace bench
