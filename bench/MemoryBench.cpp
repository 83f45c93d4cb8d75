// The memory runs. Stanzas go through a reader until the given amount of
// bytes has passed, and the resident size is printed at every tenth of the
// way. And what idle sessions cost to keep: the heap of one logged-in session
// with a 200-contact roster, and the resident size of many of them in one
// process, as a gateway or a load generator holds them.
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

#include <orlix/ElementStream.h>

#include "Allocations.h"
#include "LoggedInSession.h"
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

std::size_t heapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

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

void runFootprint(const GeneratedStream& stream, long sessions) {
    const int rosterSize = 200;
    const std::string roster = rosterQuery(0, rosterSize);

    // The first login also initialises what lives once per process (OpenSSL
    // loads its providers and name tables for the digest), which is not the
    // session's to keep: one session logs in and goes before the measured one.
    std::make_unique<LoggedInSession>(stream.header, roster, rosterSize, false).reset();

    const std::size_t heapBefore = heapInUse();
    const std::size_t blocksBefore = blocksInUse();
    auto one = std::make_unique<LoggedInSession>(stream.header, roster, rosterSize, false);
    const std::size_t heap = heapInUse() - heapBefore;
    const std::size_t blocks = blocksInUse() - blocksBefore;
    std::printf("one idle logged-in session, %d-contact roster: %zu bytes of heap in %zu blocks\n", rosterSize, heap,
                blocks);
    one.reset();

    const long peakBefore = peakKiB();
    std::vector<std::unique_ptr<LoggedInSession>> many;
    many.reserve(static_cast<std::size_t>(sessions));
    for (long i = 0; i < sessions; ++i)
        many.push_back(std::make_unique<LoggedInSession>(stream.header, roster, rosterSize, false));
    const long peak = peakKiB();
    std::printf(
        "%ld such sessions in one process: peak resident %ld KiB, %.1f KiB per session above the %ld KiB "
        "before\n",
        sessions, peak, static_cast<double>(peak - peakBefore) / static_cast<double>(sessions), peakBefore);
    many.clear();
    runStoreFootprint(stream);
}

}  // namespace bench
