// Pushes the same bytes whole and cut into pieces, under the same limits;
// both runs must see the same stanzas and the same text directly inside the
// root (once joined). Whether they fail may differ only where the input ends
// inside a malformed token: expat itself reports some such errors for one cut
// and not for another, and the stream holds back bytes that cannot finish the
// token expat has begun, so a malformed byte among them is not read yet. A
// limit is crossed by the bytes alone, so a run that crosses one while the
// other does not fail at all is a fault.
//
// Input: one byte whose low three bits give n (cuts, at most 7) and whose high
// bits choose the limits, n little-endian 16-bit cut positions, then the
// stream bytes. expat guesses the encoding from the first bytes it is given (a
// first piece of one byte is taken as UTF-8, two bytes may reveal UTF-16), so
// no cut falls within the first four bytes.
#include <orlix/ElementStream.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

class Collector : public orlix::ElementStreamEventListener {
public:
    void onDocumentStart(orlix::Element* root) override {
        events.push_back("start" + root->toString());
        delete root;
    }
    void onElement(orlix::Element* element) override {
        events.push_back(element->toString());
        delete element;
    }
    void onCDATA(orlix::CDATA* text) override {
        if (events.empty() || events.back().compare(0, 5, "text:") != 0) events.push_back("text:");
        events.back() += text->getText();
        delete text;
    }
    void onDocumentEnd() override { events.push_back("end"); }

    std::vector<std::string> events;
    bool failed = false;
    bool crossedLimit = false;
};

struct Limits {
    size_t size;
    size_t depth;
};

// 0 keeps a default; the small values are reached by short inputs.
Limits limitsOf(uint8_t choice) {
    static const size_t sizes[] = {0, 24, 64, 200, 1000, 4096, 40, 120};
    static const size_t depths[] = {0, 1, 2, 5};
    Limits limits{orlix::ElementStream::defaultMaxElementSize, orlix::ElementStream::defaultMaxDepth};
    if (size_t size = sizes[(choice >> 3) & 7]) limits.size = size;
    if (size_t depth = depths[(choice >> 6) & 3]) limits.depth = depth;
    return limits;
}

void run(Collector& collector, const char* bytes, const std::vector<size_t>& cuts, size_t size, Limits limits) {
    orlix::ElementStream stream(&collector);
    stream.setMaxElementSize(limits.size);
    stream.setMaxDepth(limits.depth);
    size_t from = 0;
    try {
        for (size_t cut : cuts) {
            stream.push(bytes + from, static_cast<long>(cut - from));
            from = cut;
        }
        stream.push(bytes + from, static_cast<long>(size - from));
    } catch (const orlix::ElementStream::exception::ParserError& error) {
        collector.failed = true;
        collector.crossedLimit = error.code < 0;
    }
}

// How much of the text just before an error expat hands out depends on where
// the pieces end, so that last text is not compared.
void dropTrailingText(Collector& collector) {
    if (!collector.events.empty() && collector.events.back().compare(0, 5, "text:") == 0) collector.events.pop_back();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t cutCount = data[0] % 8;
    size_t header = 1 + 2 * cutCount;
    if (size < header) return 0;
    const char* bytes = reinterpret_cast<const char*>(data + header);
    size_t length = size - header;

    std::vector<size_t> cuts;
    for (size_t i = 0; i < cutCount; ++i) {
        size_t position = data[1 + 2 * i] | (static_cast<size_t>(data[2 + 2 * i]) << 8);
        if (length > 4) cuts.push_back(4 + position % (length - 3));
    }
    std::sort(cuts.begin(), cuts.end());

    Limits limits = limitsOf(data[0]);
    Collector whole, pieces;
    run(whole, bytes, {}, length, limits);
    run(pieces, bytes, cuts, length, limits);
    if ((whole.crossedLimit && !pieces.failed) || (pieces.crossedLimit && !whole.failed)) __builtin_trap();
    if (whole.failed || pieces.failed) {
        dropTrailingText(whole);
        dropTrailingText(pieces);
    }
    if (whole.events != pieces.events) __builtin_trap();
    return 0;
}
