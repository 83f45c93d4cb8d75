// Compiles the input as a path query and, when it compiles, runs it against a
// few typical stanzas with both check and execute.
#include <orlix/ElementStream.h>
#include <orlix/xpath/Query.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "quiet.h"
#include <vector>

namespace {

// Between them they hold attributes, nested and empty elements, text with an entity, namespaces
// and repeated siblings, so varied queries can match.
const char* const stanzas[] = {
    "<message from='a@b/c' to='d@e' type='chat' id='m1'><body>hi &amp; bye</body>"
    "<x xmlns='jabber:x:event'><composing/></x><thread>t1</thread></message>",
    "<presence from='a@b/c'><show>away</show><status>out</status><priority>5</priority></presence>",
    "<iq type='result' id='j1'><query xmlns='jabber:iq:roster'><item jid='a@b' name='A'>"
    "<group>G1</group><group>G2</group></item><item jid='c@d'/></query></iq>",
    "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/></stream:features>",
};

// Parsed once at start-up and reused for every input, so a query that changed a tree would affect
// later runs.
std::vector<std::unique_ptr<orlix::Element>> trees;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceStandardError();
    for (const char* stanza : stanzas) trees.emplace_back(orlix::ElementStream::parseAtOnce(stanza));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<orlix::XPath::Query> query;
    try {
        // Pointer and size keep NUL bytes in the query; only Invalid is caught, so another
        // exception ends the run as a crash.
        query.reset(new orlix::XPath::Query(std::string(reinterpret_cast<const char*>(data), size)));
    } catch (const orlix::XPath::Query::Invalid&) {
        return 0;
    }
    for (auto& tree : trees) {
        bool matched = query->check(*tree);
        std::unique_ptr<orlix::XPath::Value> value(query->execute(tree.get()));
        // Both evaluations must agree on whether the tree matches; a difference traps, so the
        // fuzzer reports the input.
        if (value->check() != matched) __builtin_trap();
    }
    return 0;
}
