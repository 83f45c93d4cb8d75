// A logged-in Session taking the whole stream through push, as an
// application with a filled roster, the usual slots and five path queries.
#include <memory>

#include "LoggedInSession.h"
#include "Scenario.h"

namespace bench {
namespace {

// Taken from the default shape because the context does not carry one; the roster covers the
// stream's senders as long as the stream was generated with the same number.
const int contacts = StreamShape().contacts;

struct Prepared {
    // The session gets the header once, here. The pieces hold stanzas alone, so run can push them
    // again and again into the same open stream.
    explicit Prepared(const Context& context)
        : session(context.stream.header, rosterQuery(0, contacts), contacts, true),
          pieces(context.stream.stanzaPieces(4096)) {}
    LoggedInSession session;
    std::vector<std::string> pieces;
};

Registrar sessionPush(40, {"Session::push", "floor-tree", "stanza", [](const Context& context) {
                               auto prepared = std::make_shared<Prepared>(context);
                               return Workload{context.stream.stanzas.size(), [prepared] {
                                                   for (const std::string& piece : prepared->pieces)
                                                       prepared->session.push(piece);
                                                   consume(prepared->session.counted());
                                               }};
                           }});

// Holds no pieces of its own, so what the feeder keeps in memory is the session; the caller brings
// the text.
class SessionFeeder : public Feeder {
public:
    explicit SessionFeeder(const Context& context)
        : session(context.stream.header, rosterQuery(0, contacts), contacts, true) {}
    void push(const std::string& piece) override { session.push(piece); }

private:
    LoggedInSession session;
};

// Each open builds a new session with its own roster.
MemoryRegistrar memory({"Session::push", [](const Context& context) -> std::unique_ptr<Feeder> {
                            return std::make_unique<SessionFeeder>(context);
                        }});

}  // namespace
}  // namespace bench
