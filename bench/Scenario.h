#pragma once

#include <cstddef>
#include <functional>
#include <memory>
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

// Scenarios register themselves from their own files; they run in the order
// of their keys, so a floor runs before what is compared with it.
struct Registrar {
    Registrar(int order, Scenario scenario);
};

std::vector<std::pair<int, Scenario>>& registry();

// Keeps results alive so the compiler cannot drop the work that made them.
void consume(std::size_t value);

}  // namespace bench

namespace bench {

// Something that takes a long stream piece by piece, for the memory run.
class Feeder {
public:
    virtual ~Feeder() = default;
    virtual void push(const std::string& piece) = 0;
};

// A reader of the stream whose resident size is watched while gigabytes of
// stanzas go through it; open has already fed it the stream header.
struct MemoryTarget {
    std::string name;
    std::function<std::unique_ptr<Feeder>(const Context&)> open;
};

struct MemoryRegistrar {
    explicit MemoryRegistrar(MemoryTarget target);
};

std::vector<MemoryTarget>& memoryTargets();

}  // namespace bench
