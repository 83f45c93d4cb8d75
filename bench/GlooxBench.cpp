// gloox as a peer: its own parser and its Tag serialisation on the same bytes.
// Built only when gloox is installed; nothing of gloox is part of corvane.
#include <memory>
#include <stdexcept>

#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>

#include "Scenario.h"

namespace bench {
namespace {

// Counts the tags it is handed and, when keep is set, stores a clone of each. The clones belong to
// the handler and go with it; the tag passed in is not deleted here.
class CountingHandler : public gloox::TagHandler {
public:
    void handleTag(gloox::Tag* tag) override {
        ++tags;
        if (keep) kept.push_back(tag->clone());
    }
    ~CountingHandler() override {
        for (gloox::Tag* tag : kept) delete tag;
    }

    std::size_t tags = 0;
    bool keep = false;
    std::vector<gloox::Tag*> kept;
};

// A negative result from feed means the piece was accepted; zero or more ends the run with an
// exception.
void feedAll(gloox::Parser& parser, const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) {
        std::string data = piece;  // feed may change its argument
        if (parser.feed(data) >= 0) throw std::runtime_error("gloox::Parser rejected the stream");
    }
}

// Handler and parser are built inside the measured function, so each run parses the stream from
// its start. The context is captured by reference and has to outlive the workload.
Registrar glooxParser(30, {"gloox::Parser", "floor-tree", "stanza",
                           [](const Context& context) {
                               return Workload{context.stream.stanzas.size(),
                                               [&context] {
                                                   CountingHandler handler;
                                                   gloox::Parser parser(&handler);
                                                   feedAll(parser, context.pieces);
                                                   consume(handler.tags);
                                               }};
                           }});

// Parsing and cloning happen while the workload is prepared, so a run measures only the calls of
// xml. The shared pointer keeps the clones alive after the local parser is gone.
Registrar xml(52, {"gloox::Tag::xml", "floor-serialise", "stanza", [](const Context& context) {
                       auto handler = std::make_shared<CountingHandler>();
                       handler->keep = true;
                       gloox::Parser parser(handler.get());
                       feedAll(parser, context.pieces);
                       // The first tag is the stream root.
                       if (handler->kept.size() != context.stream.stanzas.size() + 1)
                           throw std::runtime_error("gloox::Parser did not deliver every stanza");
                       return Workload{context.stream.stanzas.size(), [handler] {
                                           // Starts at 1 to leave out the stream root, so the
                                           // number of tags written matches the number of stanzas
                                           // given as units.
                                           for (std::size_t i = 1; i < handler->kept.size(); ++i)
                                               consume(handler->kept[i]->xml().size());
                                       }};
                   }});

}  // namespace
}  // namespace bench
