// Path queries: compiling the typical ones, and checking them on stanzas.
#include <memory>

#include <orlix/ElementStream.h>
#include <orlix/xpath/Query.h>

#include "Scenario.h"

namespace bench {
namespace {

const char* const typicalQueries[] = {
    "/message[@type='chat']/body", "/presence[@type='unavailable']", "/iq[@type='get']/query", "/message/x", "//body",
};

constexpr std::size_t compileRounds = 2000;
constexpr std::size_t checkRounds = 100000;

Registrar compile(60, {"Query-compile", "", "query", [](const Context&) {
                           return Workload{compileRounds * std::size(typicalQueries), [] {
                                               for (std::size_t round = 0; round < compileRounds; ++round)
                                                   for (const char* text : typicalQueries)
                                                       consume(orlix::XPath::Query(text).getOps().size());
                                           }};
                       }});

// The one check every session makes most: a type test on a chat message.
Registrar chatCheck(61, {"Query::check-chat", "", "check", [](const Context&) {
                             auto query = std::make_shared<orlix::XPath::Query>("/message[@type='chat']");
                             std::shared_ptr<orlix::Element> chat(orlix::ElementStream::parseAtOnce(
                                 "<message from='user1@jabber.org/work' to='me@example.net/bench' type='chat' "
                                 "id='m1'><body>hello there, see you at noon</body></message>"));
                             return Workload{checkRounds, [query, chat] {
                                                 for (std::size_t i = 0; i < checkRounds; ++i)
                                                     consume(query->check(*chat));
                                             }};
                         }});

// The same check on every stanza of the stream, as dispatch makes it; most
// stanzas are not chat messages.
Registrar chatStreamCheck(61,
                          {"Query::check-chat-stream", "", "stanza", [](const Context& context) {
                               struct Prepared {
                                   orlix::XPath::Query query{"/message[@type='chat']"};
                                   std::vector<std::unique_ptr<orlix::Element>> stanzas;
                               };
                               auto prepared = std::make_shared<Prepared>();
                               for (const std::string& stanza : context.stream.stanzas)
                                   prepared->stanzas.emplace_back(orlix::ElementStream::parseAtOnce(stanza.c_str()));
                               return Workload{prepared->stanzas.size(), [prepared] {
                                                   for (const auto& stanza : prepared->stanzas)
                                                       consume(prepared->query.check(*stanza));
                                               }};
                           }});

// Each typical query on each stanza of the stream, as a session runs them.
Registrar streamChecks(62, {"Query::check-5-queries", "", "stanza", [](const Context& context) {
                                struct Prepared {
                                    std::vector<std::unique_ptr<orlix::XPath::Query>> queries;
                                    std::vector<std::unique_ptr<orlix::Element>> stanzas;
                                };
                                auto prepared = std::make_shared<Prepared>();
                                for (const char* text : typicalQueries)
                                    prepared->queries.push_back(std::make_unique<orlix::XPath::Query>(text));
                                for (const std::string& stanza : context.stream.stanzas)
                                    prepared->stanzas.emplace_back(orlix::ElementStream::parseAtOnce(stanza.c_str()));
                                return Workload{prepared->stanzas.size(), [prepared] {
                                                    for (const auto& stanza : prepared->stanzas)
                                                        for (const auto& query : prepared->queries)
                                                            consume(query->check(*stanza));
                                                }};
                            }});

// "//query//item" on query elements nested depth deep, an item in each: the
// descendant step starts from every nested query, and its cost per level
// stays the same at any depth (the deep row's ratio to the shallow one is
// about 1) because no subtree is walked twice.
constexpr std::size_t nestedLevels = 64000;

Workload nestedQueries(std::size_t depth) {
    struct Prepared {
        orlix::Element root{"iq", nullptr};
        orlix::XPath::Query query{"//query//item"};
    };
    auto prepared = std::make_shared<Prepared>();
    orlix::Element* level = &prepared->root;
    for (std::size_t i = 0; i < depth; ++i) {
        level = level->addElement("query", nullptr);
        level->addElement("item", nullptr);
    }
    const std::size_t rounds = nestedLevels / depth;
    return Workload{rounds * depth, [prepared, rounds] {
                        for (std::size_t i = 0; i < rounds; ++i) consume(prepared->query.check(prepared->root));
                    }};
}

Registrar nestedShallow(63, {"Query-nested-1000", "", "level", [](const Context&) { return nestedQueries(1000); }});
Registrar nestedDeep(64, {"Query-nested-32000", "Query-nested-1000", "level",
                          [](const Context&) { return nestedQueries(32000); }});

// A descendant step inside a condition on the largest such stanza a server
// could send: 1,000 nested query elements, each holding 2,600 empty elements
// before the next, about 10 MiB as text. Each query's condition asks about
// its whole subtree; the row against "//query//item" on the same tree shows
// that the subtrees are walked once, not once per query around them.
constexpr std::size_t conditionLevels = 1000;
constexpr std::size_t emptiesPerLevel = 2600;

Workload nestedConditions(const char* text) {
    struct Prepared {
        explicit Prepared(const char* queryText) : query(queryText) {}
        orlix::Element root{"iq", nullptr};
        orlix::XPath::Query query;
    };
    auto prepared = std::make_shared<Prepared>(text);
    orlix::Element* level = &prepared->root;
    for (std::size_t i = 0; i < conditionLevels; ++i) {
        level = level->addElement("query", nullptr);
        for (std::size_t e = 0; e < emptiesPerLevel; ++e) level->addElement("e", nullptr);
    }
    level->addElement("item", nullptr);
    return Workload{conditionLevels * (emptiesPerLevel + 1),
                    [prepared] { consume(prepared->query.check(prepared->root)); }};
}

Registrar descendantsLarge(65, {"Query-descendants-10MiB", "", "node",
                                [](const Context&) { return nestedConditions("//query//item"); }});
Registrar conditionLarge(66, {"Query-condition-10MiB", "Query-descendants-10MiB", "node",
                              [](const Context&) { return nestedConditions("//query[//item]"); }});

}  // namespace
}  // namespace bench
