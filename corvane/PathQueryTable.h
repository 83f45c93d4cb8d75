#pragma once

#include <list>
#include <string>

#include <sigc++/functors/slot.h>

#include <orlix/Element.h>
#include <vastel/Api.h>

namespace orlix {
namespace XPath {
class Query;
}
}  // namespace orlix

namespace corvane {

/// The path queries a session routes stanzas through, each with its handler,
/// in registration order. The sessions hold one table per direction.
///
/// Handlers may add and remove queries while the table is being run: a run
/// serves the queries that were registered when it began, skips one removed
/// during it, and a removed query is deleted only once no run of the table is
/// under way, so neither a running query nor its slot disappears under it.
class CORVANE_API PathQueryTable {
public:
    /// Receives an element a query holds for; the element lives only for the call.
    typedef sigc::slot<void(const orlix::Element&)> Handler;

    /// An empty table.
    PathQueryTable() = default;
    PathQueryTable(const PathQueryTable&) = delete;
    PathQueryTable& operator=(const PathQueryTable&) = delete;
    /// Deletes every query, removed ones included.
    ~PathQueryTable();

    /// Compiles text and appends it with its handler; the table owns the
    /// query, and the pointer is the handle for remove(). Throws
    /// orlix::XPath::Query::Invalid for a malformed text, adding nothing.
    orlix::XPath::Query* add(const std::string& text, const Handler& handler);
    /// Removes the query and deletes it (after the runs under way); false,
    /// and nothing done, when the table does not hold it.
    bool remove(orlix::XPath::Query* query);
    /// Calls, in registration order, the handler of every query that holds
    /// for element, and returns whether it called any. Handlers whose bound
    /// object is gone are skipped. Exceptions of handlers pass out; the table
    /// stays consistent.
    bool run(const orlix::Element& element);
    /// Whether the table holds no query (removed ones still waiting to be
    /// deleted count as held).
    bool empty() const { return entries.empty(); }

private:
    struct Entry {
        orlix::XPath::Query* query;
        Handler handler;
        bool removed;
        // The query's getRootName(), null for none.
        const std::string* rootName;
    };

    void sweep();

    // A list keeps every entry, and the place a run has reached, in place
    // while handlers append new ones.
    std::list<Entry> entries;
    int running = 0;
    bool sweepDue = false;
};

}  // namespace corvane
