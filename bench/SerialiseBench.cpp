// Writing stanzas back as text: Element::toString against the floor serialiser.
#include <memory>
#include <stdexcept>

#include <orlix/ElementStream.h>

#include "Floor.h"
#include "Scenario.h"

namespace bench {
namespace {

// Collects every stanza of the stream.
class KeepingListener : public orlix::ElementStreamEventListener {
public:
    // The kept stanzas are raw pointers owned by this listener, so they are freed with it, when
    // the last shared_ptr to it goes.
    ~KeepingListener() override {
        for (orlix::Element* element : elements) delete element;
    }
    // The root is given up at once: the comparison below needs only the stanzas, in stream order.
    void onDocumentStart(orlix::Element* root) override { delete root; }
    void onElement(orlix::Element* element) override { elements.push_back(element); }
    void onDocumentEnd() override {}

    std::vector<orlix::Element*> elements;
};

// Order 50 puts this before Element::toString at 51, which names it as its baseline.
Registrar floorSerialise(50, {"floor-serialise", "", "stanza",
                              [](const Context& context) {
                                  // The vector holds raw pointers, so the deleter frees each tree
                                  // before the vector itself. Shared ownership lets the trees
                                  // outlive this preparation and keeps run copyable, as
                                  // std::function demands.
                                  auto trees = std::shared_ptr<std::vector<floor::Node*>>(
                                      new std::vector<floor::Node*>(floor::parseTrees(context.pieces)),
                                      [](std::vector<floor::Node*>* doomed) {
                                          for (floor::Node* tree : *doomed) delete tree;
                                          delete doomed;
                                      });
                                  return Workload{trees->size(),
                                                  [trees] {
                                                      for (const floor::Node* tree : *trees) {
                                                          // A new string for each tree leaves its allocation
                                                          // and growth in the measured time.
                                                          std::string out;
                                                          floor::serialise(*tree, out);
                                                          consume(out.size());
                                                      }
                                                  }};
                              }});

Registrar toString(51, {"Element::toString", "floor-serialise", "stanza", [](const Context& context) {
                            auto kept = std::make_shared<KeepingListener>();
                            // The parser lives only for this preparation, while its listener stays
                            // alive through the capture in run.
                            orlix::ElementStream stream(kept.get());
                            for (const std::string& piece : context.pieces)
                                stream.push(piece.data(), static_cast<long>(piece.size()));
                            // Both serialisers must write the same bytes for the ratio to mean anything.
                            std::vector<floor::Node*> trees = floor::parseTrees(context.pieces);
                            // The counts are compared first and the loop stops at the first
                            // difference, so the index stays within both vectors.
                            bool same = trees.size() == kept->elements.size();
                            for (std::size_t i = 0; same && i < trees.size(); ++i) {
                                std::string out;
                                floor::serialise(*trees[i], out);
                                same = out == kept->elements[i]->toString();
                            }
                            // These trees serve only the comparison; they go before the throw so
                            // that a mismatch does not leak them.
                            for (floor::Node* tree : trees) delete tree;
                            if (!same) throw std::runtime_error("Element::toString and the floor serialiser differ");
                            return Workload{kept->elements.size(), [kept] {
                                                for (const orlix::Element* element : kept->elements)
                                                    consume(element->toString().size());
                                            }};
                        }});

}  // namespace
}  // namespace bench
