// What the presence store keeps: the heap per ordinary presence of a roster
// contact, and the heap of a store that strangers flood with large presences
// up to and past its budget.
#include <cstdio>
#include <string>

#include "LoggedInSession.h"
#include "Memory.h"
#include "StreamGenerator.h"

namespace bench {

namespace {

std::string ordinaryPresence(int contact) {
    return "<presence from='" + contactJID(contact) +
           "/laptop'><show>away</show><status>in a meeting</status><priority>5</priority>"
           "<c xmlns='http://jabber.org/protocol/caps' hash='sha-1' node='https://example.org/client' "
           "ver='q07IKJEyjvHSyhy//CH0CxmKi8w='/></presence>";
}

}  // namespace

void runStoreFootprint(const GeneratedStream& stream) {
    const int contacts = 10000;
    {
        LoggedInSession session(stream.header, rosterQuery(0, contacts), contacts, false);
        const corvane::PresenceDB& store = session.get().presenceDB();
        const std::size_t before = heapInUse();
        for (int contact = 0; contact < contacts; ++contact) session.push(ordinaryPresence(contact));
        const double heap = static_cast<double>(heapInUse() - before);
        std::printf(
            "presence store, %d roster contacts with an ordinary presence (%zu bytes of XML): %.0f bytes of heap "
            "per presence, %.0f counted by the store\n",
            contacts, ordinaryPresence(0).size(), heap / contacts,
            static_cast<double>(store.getMemoryUsed()) / contacts);
    }

    // The presences the issue of an unbounded store measured: 100 of 256 KiB
    // of empty elements each, from strangers, at the default budget.
    const int strangers = 100;
    std::string body;
    while (body.size() < 256 * 1024) body += "<x/>";
    LoggedInSession session(stream.header, rosterQuery(0, 0), 0, false);
    const corvane::PresenceDB& store = session.get().presenceDB();
    const std::size_t before = heapInUse();
    for (int stranger = 0; stranger < strangers; ++stranger)
        session.push("<presence from='stranger" + std::to_string(stranger) + "@example.net/r'><status>" + body +
                     "</status></presence>");
    std::printf(
        "presence store at its budget of %zu MiB, %d presences of 256 KiB from strangers: %zu MiB of heap, %zu MiB "
        "counted\n",
        store.getBudget() >> 20, strangers, (heapInUse() - before) >> 20, store.getMemoryUsed() >> 20);
}

}  // namespace bench
