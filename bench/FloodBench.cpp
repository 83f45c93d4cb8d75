// What a hostile server can send orlix::ElementStream: one unfinished token
// of megabytes in small pieces, a start tag of many attributes byte by byte,
// a stanza that grows until the size limit. Each comes at two sizes, so that
// the cost per byte shows whether it grows with the length (it must not).
// The memory run's "ElementStream-endless-stanza" target shows the most
// memory one stanza can hold under the default limits.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include <orlix/ElementStream.h>

#include "DeletingListener.h"
#include "LoggedInSession.h"
#include "Memory.h"
#include "Scenario.h"

namespace bench {
namespace {

const std::string streamHeader =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";

// Pushes opening, then body in pieces of piece bytes, then closing, into a
// new stream; limit 0 lifts the size limit. Stops at a parser error, which
// the limit scenario runs into on purpose.
struct Flood {
    std::string opening, body, closing;
    std::size_t piece;
    std::size_t limit = orlix::ElementStream::defaultMaxElementSize;

    std::size_t run() const {
        DeletingListener listener;
        orlix::ElementStream stream(&listener);
        stream.setMaxElementSize(limit);
        auto push = [&stream](const char* data, std::size_t len) { stream.push(data, static_cast<long>(len)); };
        try {
            push(streamHeader.data(), streamHeader.size());
            push(opening.data(), opening.size());
            for (std::size_t at = 0; at < body.size(); at += piece)
                push(body.data() + at, std::min(piece, body.size() - at));
            push(closing.data(), closing.size());
        } catch (const orlix::ElementStream::exception::ParserError&) {
            return listener.elements + 1;
        }
        return listener.elements;
    }
};

Workload flood(Flood shape, std::size_t units) {
    auto prepared = std::make_shared<Flood>(std::move(shape));
    return Workload{units, [prepared] { consume(prepared->run()); }};
}

constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;

Workload longToken(const std::string& opening, std::size_t length, const std::string& closing) {
    return flood({opening, std::string(length, 'x'), closing, KiB}, length);
}

Workload manyAttributes(std::size_t count) {
    std::string attributes;
    for (std::size_t i = 0; i < count; ++i) attributes += " a" + std::to_string(i) + "='v'";
    return flood({"<m", attributes, "/>", 1}, count);
}

// Roster items until the stanza crosses the limit, in 4 KiB pieces.
Workload toTheLimit(std::size_t limit) {
    std::string items;
    const std::string query = rosterQuery(0, 1000);
    const std::string item = query.substr(query.find("<item"), query.rfind("</query>") - query.find("<item"));
    while (items.size() <= limit) items += item;
    return flood({"<iq type='result' id='r'><query xmlns='jabber:iq:roster'>", items, "</query></iq>", 4 * KiB, limit},
                 limit);
}

Registrar nameSmall(90, {"Flood-name@1MiB", "", "byte", [](const Context&) { return longToken("<m", MiB, "/>"); }});
Registrar nameLarge(91, {"Flood-name@4MiB", "", "byte", [](const Context&) { return longToken("<m", 4 * MiB, "/>"); }});
Registrar valueSmall(92, {"Flood-attribute@1MiB", "", "byte",
                          [](const Context&) { return longToken("<m a='", MiB, "'/>"); }});
Registrar valueLarge(93, {"Flood-attribute@4MiB", "", "byte",
                          [](const Context&) { return longToken("<m a='", 4 * MiB, "'/>"); }});
Registrar commentSmall(94, {"Flood-comment@1MiB", "", "byte",
                            [](const Context&) { return longToken("<m><!--", MiB, "--></m>"); }});
Registrar commentLarge(95, {"Flood-comment@4MiB", "", "byte",
                            [](const Context&) { return longToken("<m><!--", 4 * MiB, "--></m>"); }});
Registrar attributesSmall(96, {"Flood-attributes@5000", "", "attribute",
                               [](const Context&) { return manyAttributes(5000); }});
Registrar attributesLarge(97, {"Flood-attributes@25000", "", "attribute",
                               [](const Context&) { return manyAttributes(25000); }});
Registrar limitSmall(98, {"Flood-to-limit@1MiB", "", "byte", [](const Context&) { return toTheLimit(MiB); }});
Registrar limitDefault(99, {"Flood-to-limit@10MiB", "", "byte",
                            [](const Context&) { return toTheLimit(orlix::ElementStream::defaultMaxElementSize); }});

// One top-level element that never ends, made of the densest tree the input
// can describe (an empty child and one character of text, over and over)
// for as many bytes as the memory run pushes. Each time it reaches the
// default size limit the stream refuses it, frees it, and a new one begins.
// The resident size keeps what the allocator kept; the heap in use, printed
// at the end, shows the most one stanza held and what its refusal left.
class EndlessStanza : public Feeder, orlix::ElementStreamEventListener {
public:
    EndlessStanza() : stream(this) { open(); }
    ~EndlessStanza() override {
        std::printf(
            "heap held by one stanza: at most %.1f MiB, %zu refused at the %zu-byte limit; "
            "after the last refusal %ld KiB more than before the first stanza\n",
            static_cast<double>(mostHeld) / MiB, refused, orlix::ElementStream::defaultMaxElementSize,
            (static_cast<long>(afterRefusal) - static_cast<long>(before)) / 1024);
    }

    void push(const std::string& piece) override {
        std::string dense;
        while (dense.size() < piece.size()) dense += "<b/>x";
        try {
            stream.push(dense.data(), static_cast<long>(dense.size()));
            mostHeld = std::max(mostHeld, heapInUse() - before);
        } catch (const orlix::ElementStream::exception::ParserError&) {
            ++refused;
            afterRefusal = heapInUse();
            stream.reset();
            open();
        }
    }

private:
    void open() {
        const std::string opening = streamHeader + "<flood>";
        stream.push(opening.data(), static_cast<long>(opening.size()));
    }
    void onDocumentStart(orlix::Element* root) override { delete root; }
    void onElement(orlix::Element* element) override { delete element; }
    void onDocumentEnd() override {}

    orlix::ElementStream stream;
    const std::size_t before = heapInUse();
    std::size_t mostHeld = 0, refused = 0, afterRefusal = before;
};

MemoryRegistrar endless({"ElementStream-endless-stanza",
                         [](const Context&) -> std::unique_ptr<Feeder> { return std::make_unique<EndlessStanza>(); }});

}  // namespace
}  // namespace bench
