// Deep copies of stanzas, which every typed stanza wrapper makes.
#include <memory>

#include <orlix/ElementStream.h>

#include "Scenario.h"

namespace bench {
namespace {

Registrar elementCopy(55, {"Element-copy", "", "stanza", [](const Context& context) {
                               // Parsing is done here, outside the measured time. Each stanza is
                               // owned by its unique_ptr, and the shared vector keeps them all for
                               // every repeat of run.
                               auto stanzas = std::make_shared<std::vector<std::unique_ptr<orlix::Element>>>();
                               for (const std::string& stanza : context.stream.stanzas)
                                   stanzas->emplace_back(orlix::ElementStream::parseAtOnce(stanza.c_str()));
                               return Workload{stanzas->size(), [stanzas] {
                                                   for (const auto& stanza : *stanzas) {
                                                       // The copy dies at the end of each pass, so the
                                                       // measured time covers freeing the tree as well as
                                                       // building it.
                                                       orlix::Element copy(*stanza);
                                                       consume(static_cast<std::size_t>(copy.size()));
                                                   }
                                               }};
                           }});

}  // namespace
}  // namespace bench
