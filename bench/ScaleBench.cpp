// The stores at two sizes each, so that the cost per operation shows how it
// grows with the size: roster fetch and pushes, the presence store, and the
// discovery cache.
#include <memory>

#include <orlix/ElementStream.h>

#include "LoggedInSession.h"
#include "Scenario.h"

namespace bench {
namespace {

constexpr int rosterPushes = 1000;

// The whole login with a roster answer of size items; the per-item figure
// includes one login (a few small stanzas).
Workload rosterFetch(const Context& context, int size) {
    auto done = std::make_shared<std::vector<std::unique_ptr<LoggedInSession>>>();
    auto query = std::make_shared<std::string>(rosterQuery(0, size));
    const std::string& header = context.stream.header;
    return Workload{static_cast<std::size_t>(size), [done, query, &header, size] {
                        // Kept until the scenario ends, so destruction is not measured.
                        done->push_back(std::make_unique<LoggedInSession>(header, *query, size, false));
                        consume(done->back()->counted());
                    }};
}

// Pushes of single items spread over a roster of size items.
Workload rosterPush(const Context& context, int size) {
    struct Prepared {
        Prepared(const Context& context, int size) : session(context.stream.header, rosterQuery(0, size), size, false) {
            for (int k = 0; k < rosterPushes; ++k)
                pushes.push_back(rosterIQ("set", "push" + std::to_string(k), k * (size / rosterPushes), 1));
        }
        LoggedInSession session;
        std::vector<std::string> pushes;
    };
    auto prepared = std::make_shared<Prepared>(context, size);
    return Workload{rosterPushes, [prepared] {
                        for (const std::string& push : prepared->pushes) prepared->session.push(push);
                        consume(prepared->session.counted());
                    }};
}

// contacts contacts with resources resources each come online, then go
// offline, so the store is filled to contacts * resources entries and emptied
// again in every run. Priorities cycle through 0 to 4, so many resources of a
// contact share one.
Workload presenceStore(const Context& context, int contacts, int resources) {
    struct Prepared {
        Prepared(const Context& context, int contacts, int resources)
            : session(context.stream.header, rosterQuery(0, 0), 0, false) {
            const char* const names[] = {"home", "work", "phone"};
            for (int contact = 0; contact < contacts; ++contact) {
                for (int resource = 0; resource < resources; ++resource) {
                    std::string from =
                        contactJID(contact) + '/' + (resources <= 3 ? names[resource] : "r" + std::to_string(resource));
                    std::string priority = std::to_string((contact + resource) % 5);
                    std::unique_ptr<orlix::Element> online(orlix::ElementStream::parseAtOnce(
                        ("<presence from='" + from + "'><status>here</status><priority>" + priority +
                         "</priority></presence>")
                            .c_str()));
                    std::unique_ptr<orlix::Element> offline(orlix::ElementStream::parseAtOnce(
                        ("<presence from='" + from + "' type='unavailable'/>").c_str()));
                    available.emplace_back(*online);
                    unavailable.emplace_back(*offline);
                }
            }
        }
        LoggedInSession session;
        std::vector<corvane::Presence> available, unavailable;
    };
    auto prepared = std::make_shared<Prepared>(context, contacts, resources);
    return Workload{2 * prepared->available.size(), [prepared] {
                        corvane::PresenceDB& store = prepared->session.get().presenceDB();
                        for (const corvane::Presence& presence : prepared->available) store.insert(presence);
                        for (const corvane::Presence& presence : prepared->unavailable) store.insert(presence);
                        consume(static_cast<std::size_t>(store.contains(contactJID(0))));
                    }};
}

const char* const discoServer = "example.net";

// The items of a disco#items answer from the server, after the opening tag.
std::string discoItems(int size) {
    std::string items = "'><query xmlns='http://jabber.org/protocol/disco#items'>";
    for (int i = 0; i < size; ++i) {
        std::string jid = "service" + std::to_string(i) + ".example.net";
        items += "<item jid='" + jid + "' name='Service " + std::to_string(i) + "'/>";
    }
    return items + "</query></iq>";
}

std::string discoAnswerOpening() { return std::string("<iq type='result' from='") + discoServer + "' id='"; }

// A disco#items request and its answer with size items, on a new session
// each time (the per-item figure includes one login).
Workload discoFill(const Context& context, int size) {
    auto done = std::make_shared<std::vector<std::unique_ptr<LoggedInSession>>>();
    auto items = std::make_shared<std::string>(discoItems(size));
    auto empty = std::make_shared<std::string>(rosterQuery(0, 0));
    const std::string& header = context.stream.header;
    return Workload{static_cast<std::size_t>(size), [done, items, empty, &header] {
                        done->push_back(std::make_unique<LoggedInSession>(header, *empty, 0, false));
                        LoggedInSession& session = *done->back();
                        std::string id = session.sentID([&session] {
                            session.get().discoDB().cache(
                                discoServer, [](const corvane::DiscoDB::Item*) {}, true);
                        });
                        session.push(discoAnswerOpening() + id + *items);
                        consume(session.counted());
                    }};
}

// Look-ups of every item in a cache holding size items.
Workload discoLookup(const Context& context, int size) {
    struct Prepared {
        Prepared(const Context& context, int size) : session(context.stream.header, rosterQuery(0, 0), 0, false) {
            std::string id = session.sentID([this] {
                session.get().discoDB().cache(
                    discoServer, [](const corvane::DiscoDB::Item*) {}, true);
            });
            session.push(discoAnswerOpening() + id + discoItems(size));
            for (int i = 0; i < size; ++i) jids.push_back("service" + std::to_string(i) + ".example.net");
        }
        LoggedInSession session;
        std::vector<std::string> jids;
    };
    auto prepared = std::make_shared<Prepared>(context, size);
    return Workload{prepared->jids.size(), [prepared] {
                        const corvane::DiscoDB& cache = prepared->session.get().discoDB();
                        for (const std::string& jid : prepared->jids) consume(cache[jid].getJID().size());
                    }};
}

Registrar fetchSmall(70, {"Roster-fetch-1000", "", "item", [](const Context& c) { return rosterFetch(c, 1000); }});
Registrar fetchLarge(71, {"Roster-fetch-10000", "", "item", [](const Context& c) { return rosterFetch(c, 10000); }});
Registrar pushSmall(72, {"Roster-push@1000", "", "push", [](const Context& c) { return rosterPush(c, 1000); }});
Registrar pushLarge(73, {"Roster-push@10000", "", "push", [](const Context& c) { return rosterPush(c, 10000); }});
Registrar presenceSmall(74, {"PresenceDB@1000x3", "", "insert",
                             [](const Context& c) { return presenceStore(c, 1000, 3); }});
Registrar presenceLarge(75, {"PresenceDB@10000x3", "", "insert",
                             [](const Context& c) { return presenceStore(c, 10000, 3); }});
Registrar presenceHuge(75, {"PresenceDB@100000x3", "", "insert",
                            [](const Context& c) { return presenceStore(c, 100000, 3); }});
Registrar presenceOneSmall(75, {"PresenceDB@1x10000", "", "insert",
                                [](const Context& c) { return presenceStore(c, 1, 10000); }});
Registrar presenceOneLarge(75, {"PresenceDB@1x100000", "", "insert",
                                [](const Context& c) { return presenceStore(c, 1, 100000); }});

Registrar discoFillSmall(76, {"DiscoDB-fill-1000", "", "item", [](const Context& c) { return discoFill(c, 1000); }});
Registrar discoFillLarge(77, {"DiscoDB-fill-10000", "", "item", [](const Context& c) { return discoFill(c, 10000); }});
Registrar discoLookupSmall(78, {"DiscoDB-lookup@1000", "", "lookup",
                                [](const Context& c) { return discoLookup(c, 1000); }});
Registrar discoLookupLarge(79, {"DiscoDB-lookup@10000", "", "lookup",
                                [](const Context& c) { return discoLookup(c, 10000); }});

}  // namespace
}  // namespace bench
