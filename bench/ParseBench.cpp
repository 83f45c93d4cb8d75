// Reading the stream: the expat floors and orlix::ElementStream.
#include <orlix/ElementStream.h>

#include "DeletingListener.h"
#include "Floor.h"
#include "Scenario.h"

namespace bench {
namespace {

// The parser is created and freed inside the measured function, so its setup is part of each run's
// cost.
Registrar noOp(
    10, {"expat-noop", "", "stanza",
         [](const Context& context) {
             return Workload{context.stream.stanzas.size(), [&context] { consume(floor::parseNoOp(context.pieces)); }};
         }});

// Takes the same pieces as the run above, so the difference between the two is the cost of
// building and deleting the trees.
Registrar tree(
    11, {"floor-tree", "", "stanza",
         [](const Context& context) {
             return Workload{context.stream.stanzas.size(), [&context] { consume(floor::parseTree(context.pieces)); }};
         }});

// A new stream per run starts again at the header. The listener is declared first and so outlives
// the stream that points to it.
Registrar elementStream(20, {"ElementStream", "floor-tree", "stanza", [](const Context& context) {
                                 return Workload{context.stream.stanzas.size(), [&context] {
                                                     DeletingListener listener;
                                                     orlix::ElementStream stream(&listener);
                                                     for (const std::string& piece : context.pieces)
                                                         stream.push(piece.data(), static_cast<long>(piece.size()));
                                                     // The root goes to onDocumentStart and is not in
                                                     // this count.
                                                     consume(listener.elements);
                                                 }};
                             }});

}  // namespace
}  // namespace bench
