#include <corvane/PresenceDB.h>

#include <algorithm>

#include <corvane/Session.h>
#include <orlix/CDATA.h>

// The presence store's budget: what a held presence costs, and which ones
// go first when a new one does not fit.

namespace corvane {

namespace {

// The block glibc's malloc hands out for a request of n bytes: a header word
// added, rounded up to 16 bytes, at least 32.
std::size_t block(std::size_t n) { return std::max<std::size_t>(32, (n + 8 + 15) & ~std::size_t{15}); }

// The heap of a text beyond the string itself: none within the short-text
// buffer (15 bytes with libstdc++).
std::size_t heapOf(const std::string& text) { return text.capacity() > 15 ? block(text.capacity() + 1) : 0; }

// A node of a red-black tree (colour and three links) or of a doubly linked
// list (two links), holding a value of that size.
std::size_t treeNode(std::size_t value) { return block(4 * sizeof(void*) + value); }
std::size_t listNode(std::size_t value) { return block(2 * sizeof(void*) + value); }

// The heap of an element's name, attributes and children, the element
// object itself not included.
std::size_t contentOf(const orlix::Element& element) {
    std::size_t cost = heapOf(element.getName());
    for (const auto& attribute : element.attributes())
        cost += treeNode(sizeof(attribute)) + heapOf(attribute.first) + heapOf(attribute.second);
    for (const orlix::Node* child : element) {
        cost += listNode(sizeof(orlix::Node*));
        if (child->getType() == orlix::Node::ntElement)
            cost += block(sizeof(orlix::Element)) + contentOf(static_cast<const orlix::Element&>(*child));
        else
            cost += block(sizeof(orlix::CDATA)) + heapOf(child->getName()) +
                    heapOf(static_cast<const orlix::CDATA&>(*child).getText());
    }
    return cost;
}

}  // namespace

std::size_t PresenceDB::costOf(const Presence& presence, const std::string& resource) {
    // The presence lives in one block with its shared count (two counters
    // and a vtable), and is filed in the ranking, the resource index and an
    // age list.
    return block(sizeof(Presence) + 2 * sizeof(long) + sizeof(void*)) + contentOf(presence.getBaseElement()) +
           treeNode(sizeof(Ranking::value_type)) + treeNode(sizeof(Resources::value_type)) + heapOf(resource) +
           listNode(sizeof(Aged));
}

std::size_t PresenceDB::contactCost(const std::string& bare) {
    return treeNode(sizeof(ContactMap::value_type)) + heapOf(bare);
}

void PresenceDB::setBudget(std::size_t bytes) {
    budget = bytes;
    while (used > budget && forgetOldest(nullptr, true)) {}
}

bool PresenceDB::forgetOldest(const Held* kept, bool withMembers) {
    const Roster& roster = session.roster();
    for (AgeList::iterator aged = strangers.begin(); aged != strangers.end();) {
        Held& held = aged->resource->second;
        if (&held == kept) {
            ++aged;
            continue;
        }
        // A stranger that has become a contact since is kept like one.
        if (roster.containsJID(aged->contact->first)) {
            held.inRoster = true;
            members.splice(members.end(), strangers, aged++);
            continue;
        }
        const ContactMap::iterator contact = aged->contact;
        forget(contact, aged->resource);
        dropIfEmpty(contact);
        return true;
    }
    if (!withMembers) return false;
    for (Aged& aged : members)
        if (&aged.resource->second != kept) {
            const ContactMap::iterator contact = aged.contact;
            forget(contact, aged.resource);
            dropIfEmpty(contact);
            return true;
        }
    return false;
}

void PresenceDB::file(ContactMap::iterator contact, Resources::iterator resource, bool inRoster, std::size_t cost) {
    Held& held = resource->second;
    AgeList& list = inRoster ? members : strangers;
    held.age = list.insert(list.end(), Aged{contact, resource});
    held.inRoster = inRoster;
    held.cost = cost;
    used += cost;
}

}  // namespace corvane
