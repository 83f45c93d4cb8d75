// The memory run's "ElementStream-largest-stanzas" target: the heap one
// stanza makes the stream hold while it is read, for the largest stanza of
// each shape that the default limits still admit (just under the size, node
// or depth limit), and for the largest real traffic the limits are meant
// for. The worst of them is the bound an application can plan with.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <orlix/ElementStream.h>

#include "DeletingListener.h"
#include "Memory.h"
#include "Scenario.h"

namespace bench {
namespace {

using orlix::ElementStream;

constexpr std::size_t MiB = 1024 * 1024;
constexpr std::size_t piece = 4096;
constexpr std::size_t maxSize = ElementStream::defaultMaxElementSize;
constexpr std::size_t maxNodes = ElementStream::defaultMaxNodes;

const std::string streamHeader =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";

struct Shape {
    const char* name;
    std::function<std::string()> stanza;
};

// Appends unit(i) for i = 0, 1, ... while the stanza stays within the size
// limit with closing after it and the units within nodes.
std::string fill(std::string opening, const std::function<std::string(std::size_t)>& unit, std::size_t nodesPerUnit,
                 std::size_t nodes, const std::string& closing) {
    std::string stanza = std::move(opening);
    for (std::size_t i = 0; (i + 1) * nodesPerUnit <= nodes; ++i) {
        std::string next = unit(i);
        if (stanza.size() + next.size() + closing.size() > maxSize) break;
        stanza += next;
    }
    return stanza + closing;
}

std::string base64(std::size_t length) {
    std::string text;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < length; ++i) text += (i % 77 == 76) ? '\n' : alphabet[(i * 7) % 64];
    return text;
}

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        {"empty elements and text",
         [] {
             return fill(
                 "<m>", [](std::size_t) { return std::string("<b/>x"); }, 2, maxNodes - 1, "</m>");
         }},
        {"elements of distinct names",
         [] {
             return fill(
                 "<m>", [](std::size_t i) { return "<e" + std::to_string(i) + "/>"; }, 1, maxNodes - 1, "</m>");
         }},
        {"attributes of distinct names",
         [] {
             return fill(
                 "<m", [](std::size_t i) { return " a" + std::to_string(i) + "=''"; }, 1, maxNodes - 1, "/>");
         }},
        {"elements of distinct names, then one text",
         [] {
             std::string nodes = fill(
                 "<m>", [](std::size_t i) { return "<e" + std::to_string(i) + "/>"; }, 1, maxNodes - 3, "");
             return nodes + "<t>" + std::string(maxSize - nodes.size() - 12, 'x') + "</t></m>";
         }},
        {"one text", [] { return "<m>" + std::string(maxSize - 7, 'x') + "</m>"; }},
        {"one attribute value", [] { return "<m a='" + std::string(maxSize - 9, 'x') + "'/>"; }},
        {"deepest nesting",
         [] {
             std::string name(maxSize / ElementStream::defaultMaxDepth / 2 - 3, 'n');
             std::string stanza;
             for (std::size_t i = 0; i < ElementStream::defaultMaxDepth; ++i) stanza += "<" + name + ">";
             for (std::size_t i = 0; i < ElementStream::defaultMaxDepth; ++i) stanza += "</" + name + ">";
             return stanza;
         }},
        {"roster of 50,000 contacts in two groups each",
         [] {
             std::string stanza = "<iq type='result' id='r1'><query xmlns='jabber:iq:roster'>";
             for (int i = 0; i < 50000; ++i)
                 stanza += "<item jid='contact" + std::to_string(i) + "@example.org' name='Contact " +
                           std::to_string(i) + "' subscription='both'><group>Friends</group><group>Work</group></item>";
             return stanza + "</query></iq>";
         }},
        {"vCard with a 2 MiB photo",
         [] {
             return "<iq type='result' id='v1'><vCard xmlns='vcard-temp'><FN>Juliet</FN><PHOTO><TYPE>image/jpeg</TYPE>"
                    "<BINVAL>" +
                    base64(2 * MiB) + "</BINVAL></PHOTO></vCard></iq>";
         }},
    };
    return all;
}

// The most heap the stream held, above what it held before, while the
// stanza went in 4 KiB pieces; throws when the stanza is refused.
std::size_t peakOf(const std::string& stanza) {
    DeletingListener listener;
    auto stream = std::make_unique<ElementStream>(&listener);
    stream->push(streamHeader.data(), static_cast<long>(streamHeader.size()));
    const std::size_t before = heapInUse();
    std::size_t most = 0;
    for (std::size_t at = 0; at < stanza.size(); at += piece) {
        stream->push(stanza.data() + at, static_cast<long>(std::min(piece, stanza.size() - at)));
        most = std::max(most, heapInUse() - before);
    }
    if (listener.elements != 1) throw std::runtime_error("the stanza was not delivered");
    return most;
}

// The heap the stream still holds after stanzas each of names never read
// before (expat keeps the names it reads), once they were all delivered.
std::size_t heldAfterNewNames(int stanzas, int names) {
    DeletingListener listener;
    auto stream = std::make_unique<ElementStream>(&listener);
    stream->push(streamHeader.data(), static_cast<long>(streamHeader.size()));
    const std::size_t before = heapInUse();
    for (int i = 0; i < stanzas; ++i) {
        std::string stanza = "<m>";
        for (int j = 0; j < names; ++j) stanza += "<n" + std::to_string(i) + "_" + std::to_string(j) + "/>";
        stanza += "</m>";
        for (std::size_t at = 0; at < stanza.size(); at += piece)
            stream->push(stanza.data() + at, static_cast<long>(std::min(piece, stanza.size() - at)));
    }
    return heapInUse() - before;
}

class LargestStanzas : public Feeder {
public:
    void push(const std::string&) override {
        if (done) return;
        done = true;
        std::printf("%-46s %10s %12s %12s\n", "largest admitted stanza", "bytes", "peak MiB", "bytes/byte");
        std::size_t worst = 0;
        for (const Shape& shape : shapes()) {
            const std::string stanza = shape.stanza();
            const std::size_t peak = peakOf(stanza);
            worst = std::max(worst, peak);
            std::printf("%-46s %10zu %12.1f %12.1f\n", shape.name, stanza.size(), static_cast<double>(peak) / MiB,
                        static_cast<double>(peak) / static_cast<double>(stanza.size()));
        }
        std::printf("worst admitted stanza: %.1f MiB of heap while it is parsed\n", static_cast<double>(worst) / MiB);
        std::printf("heap held after 20 stanzas of 100,000 new names each: %.1f MiB\n",
                    static_cast<double>(heldAfterNewNames(20, 100000)) / MiB);
    }

private:
    bool done = false;
};

MemoryRegistrar largest({"ElementStream-largest-stanzas",
                         [](const Context&) -> std::unique_ptr<Feeder> { return std::make_unique<LargestStanzas>(); }});

}  // namespace
}  // namespace bench
