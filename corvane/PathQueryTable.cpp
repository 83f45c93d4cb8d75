#include <corvane/PathQueryTable.h>

#include <algorithm>
#include <memory>

#include <orlix/xpath/Query.h>

namespace corvane {

PathQueryTable::~PathQueryTable() {
    for (Entry& entry : entries) delete entry.query;
}

orlix::XPath::Query* PathQueryTable::add(const std::string& text, const Handler& handler) {
    std::unique_ptr<orlix::XPath::Query> query(new orlix::XPath::Query(text));
    entries.push_back(Entry{query.get(), handler, false, query->getRootName()});
    return query.release();
}

bool PathQueryTable::remove(orlix::XPath::Query* query) {
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [query](const Entry& e) { return e.query == query && !e.removed; });
    if (entry == entries.end()) return false;
    entry->removed = true;
    sweepDue = true;
    if (running == 0) sweep();
    return true;
}

bool PathQueryTable::run(const orlix::Element& element) {
    struct Run {
        explicit Run(PathQueryTable& owner) : table(owner) { ++table.running; }
        ~Run() {
            if (--table.running == 0 && table.sweepDue) table.sweep();
        }
        PathQueryTable& table;
    } guard(*this);

    // Entries appended by handlers lie beyond the count taken here, and none
    // is erased before the outermost run ends.
    const std::size_t due = entries.size();
    bool called = false;
    auto next = entries.begin();
    for (std::size_t i = 0; i < due; ++i) {
        Entry& entry = *next++;
        if (entry.removed || entry.handler.empty()) continue;
        // A query whose root step names another element fails check() at once;
        // names of another length are passed over here without the call, and
        // check() compares the rest.
        if (entry.rootName && entry.rootName->size() != element.getName().size()) continue;
        if (!entry.query->check(element)) continue;
        called = true;
        entry.handler(element);
    }
    return called;
}

void PathQueryTable::sweep() {
    sweepDue = false;
    for (auto entry = entries.begin(); entry != entries.end();) {
        if (!entry->removed) {
            ++entry;
            continue;
        }
        delete entry->query;
        entry = entries.erase(entry);
    }
}

}  // namespace corvane
