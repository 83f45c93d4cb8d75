// The memory run: stanzas go through a reader until the given amount of bytes
// has passed, and the resident size is printed at every tenth of the way.
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

#include <orlix/ElementStream.h>

#include "Memory.h"
#include "Scenario.h"

namespace bench {

MemoryRegistrar::MemoryRegistrar(MemoryTarget target) { memoryTargets().push_back(std::move(target)); }

std::vector<MemoryTarget>& memoryTargets() {
    static std::vector<MemoryTarget> targets;
    return targets;
}

namespace {

long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class StreamFeeder : public Feeder, orlix::ElementStreamEventListener {
public:
    explicit StreamFeeder(const Context& context) : stream(this) { push(context.stream.header); }
    void push(const std::string& piece) override { stream.push(piece.data(), static_cast<long>(piece.size())); }

private:
    void onDocumentStart(orlix::Element* root) override { delete root; }
    void onElement(orlix::Element* element) override { delete element; }
    void onDocumentEnd() override {}

    orlix::ElementStream stream;
};

MemoryRegistrar elementStream({"ElementStream", [](const Context& context) -> std::unique_ptr<Feeder> {
                                   return std::make_unique<StreamFeeder>(context);
                               }});

}  // namespace

void runMemory(const Context& context, const std::string& only, double megabytes) {
    std::vector<std::string> pieces = context.stream.stanzaPieces(4096);
    const double total = megabytes * 1024 * 1024;
    for (const MemoryTarget& target : memoryTargets()) {
        if (!only.empty() && target.name != only) continue;
        std::printf("%s: %.0f MiB of stanzas in 4 KiB pieces\n%12s %14s %14s\n", target.name.c_str(), megabytes,
                    "MiB pushed", "resident KiB", "peak KiB");
        std::unique_ptr<Feeder> feeder = target.open(context);
        double pushed = 0;
        int tenth = 0;
        long residentAtFirstTenth = 0;
        while (tenth < 10) {
            for (const std::string& piece : pieces) {
                feeder->push(piece);
                pushed += static_cast<double>(piece.size());
                if (pushed >= total * (tenth + 1) / 10) {
                    ++tenth;
                    long resident = residentKiB();
                    if (tenth == 1) residentAtFirstTenth = resident;
                    std::printf("%12.0f %14ld %14ld\n", pushed / (1024 * 1024), resident, peakKiB());
                    std::fflush(stdout);
                    if (tenth == 10) {
                        std::printf("growth from the first tenth to the end: %ld KiB\n\n",
                                    resident - residentAtFirstTenth);
                        break;
                    }
                }
            }
        }
    }
}

}  // namespace bench
