#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <sigc++/sigc++.h>

#include <corvane/Presence.h>
#include <corvane/XCP.h>
#include <vastel/Api.h>
#include <vastel/CaseInsensitiveCmp.h>

namespace corvane {

class Session;

/// The latest presence of every resource of every contact that sent one,
/// filed by bare address (letter case ignored) and ordered best first:
/// descending priority, and among equal priorities the presence stored or
/// moved most recently first. A contact is held only while it has at least
/// one presence. Storing and forgetting a presence take time logarithmic in
/// the number of the contact's resources (and, at the budget, constant time
/// per presence dropped to make room).
///
/// The store counts the heap it holds (the presences' trees and its own
/// index, as glibc's allocator hands blocks out) and never holds more than
/// its budget, 256 MiB unless setBudget() says otherwise: room for the
/// ordinary presences (show, status, priority and entity capabilities, about
/// 2.4 KB of heap each) of 100,000 contacts. To take a presence that
/// does not fit, it forgets presences of senders outside the session's
/// roster, oldest stored first; when that is not enough, the new presence is
/// not kept (and a resource it would have replaced is forgotten too, since
/// what the store held of it is out of date). A presence that replaces the
/// one of the same resource is kept when it fits once the old one is gone.
/// What is not kept is still delivered: the session's sigPresence and the
/// incoming path queries see every presence; only the store (find(),
/// available(), the roster's sigItemPresence, which reads it) then knows
/// the resource as offline.
class CORVANE_API PresenceDB : public sigc::trackable {
    // A contact's presences keyed by priority, highest first. Among equal
    // keys a multimap keeps the order of insertion at a hint, and every
    // entry is put in front of those of its priority. The session shares a
    // received presence with the store instead of copying it.
    typedef std::multimap<int, std::shared_ptr<const Presence>, std::greater<int>> Ranking;

public:
    /// Thrown, with an empty message, by a look-up of a contact (or resource)
    /// the store does not hold.
    class CORVANE_API XCP_InvalidJID : public XCP {
    public:
        using XCP::XCP;
    };

    /// Walks one contact's presences read-only, best first; the store owns them.
    class const_iterator {
    public:
        ///@{
        /// The iterator traits of a bidirectional iterator over constant presences.
        typedef std::bidirectional_iterator_tag iterator_category;
        typedef Presence value_type;
        typedef std::ptrdiff_t difference_type;
        typedef const Presence* pointer;
        typedef const Presence& reference;
        ///@}

        /// A singular iterator, as a default-constructed map iterator is.
        const_iterator() = default;

        ///@{
        /// The presence at the current position.
        reference operator*() const { return *position->second; }
        pointer operator->() const { return position->second.get(); }
        ///@}

        ///@{
        /// Moves to the next (worse) or the previous (better) presence.
        const_iterator& operator++() {
            ++position;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(position++); }
        const_iterator& operator--() {
            --position;
            return *this;
        }
        const_iterator operator--(int) { return const_iterator(position--); }
        ///@}

        ///@{
        /// Whether both stand at the same presence.
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.position == b.position; }
        friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.position != b.position; }
        ///@}

    private:
        friend class PresenceDB;
        explicit const_iterator(Ranking::const_iterator where) : position(where) {}

        Ranking::const_iterator position;
    };
    /// The first and the past-the-end presence of one contact.
    typedef std::pair<const_iterator, const_iterator> range;

    /// The budget of a new store: 256 MiB.
    static constexpr std::size_t defaultBudget = std::size_t{256} * 1024 * 1024;

    /// Registers nothing with the session and sends nothing. The session's
    /// roster tells contacts from strangers when the store is at its budget.
    explicit PresenceDB(Session& session);
    PresenceDB(const PresenceDB&) = delete;
    PresenceDB& operator=(const PresenceDB&) = delete;

    /// Records a copy of presence for its sender's resource. An unavailable or
    /// error presence is not stored: it forgets the resource instead. A
    /// resource keeping its priority keeps its place; one announcing a new
    /// priority moves in front of every resource of that priority.
    void insert(const Presence& presence);
    /// Forgets the presence of exactly the resource jid names (a bare address
    /// names the presence received without a resource).
    void remove(const std::string& jid);
    /// Forgets every presence.
    void clear();

    /// Sets the most heap, in bytes, the store may hold. A budget below what
    /// it holds forgets presences at once, those of strangers first, oldest
    /// first, until it fits.
    void setBudget(std::size_t bytes);
    /// The budget in bytes; defaultBudget at first.
    std::size_t getBudget() const { return budget; }
    /// The heap, in bytes, the store holds now (0 when empty).
    std::size_t getMemoryUsed() const { return used; }

    /// Whether the contact (the bare part of jid) is held; never throws.
    bool contains(const std::string& jid) const;
    /// Whether the contact's best presence is of the type Available; false for
    /// a contact not held. Never throws.
    bool available(const std::string& jid) const;
    /// The contact's best presence; the resource of jid is ignored. Throws
    /// XCP_InvalidJID for a contact not held. Valid until the store changes.
    const_iterator find(const std::string& jid) const;
    /// With no slash in jid, the contact's best presence; with one, the
    /// presence of exactly that resource. Throws XCP_InvalidJID when there is
    /// none.
    Presence findExact(const std::string& jid) const;
    /// Every presence of the contact, best first. Throws XCP_InvalidJID for a
    /// contact not held. Valid until the store changes.
    range equal_range(const std::string& jid) const;

private:
    friend class Session;

    // Every held presence in the order it was stored, oldest first; one list
    // for senders in the roster when they were stored, one for strangers.
    struct Aged;
    typedef std::list<Aged> AgeList;
    // One held resource: where it stands in the ranking and in its age list,
    // and the heap it costs.
    struct Held {
        Ranking::iterator entry;
        AgeList::iterator age;
        bool inRoster;
        std::size_t cost;
    };
    // Held resources by resource (the text after the first slash, "" without
    // one). All of a contact's addresses share the bare part but for letter
    // case, so the resource alone tells them apart.
    typedef std::map<std::string, Held> Resources;
    struct Contact {
        Ranking ranking;
        Resources resources;
    };
    typedef std::map<std::string, Contact, vastel::CaseInsensitiveCmp> ContactMap;
    struct Aged {
        ContactMap::iterator contact;
        Resources::iterator resource;
    };

    // What storing a presence told, from the one look-up of its contact.
    struct Stored {
        // The type of the contact's best presence before (Unavailable when
        // none was held).
        Presence::Type previous;
        // Whether the contact's best presence is of the type Available now.
        bool available;
    };
    // insert() of a presence the store may share with the caller; from is its
    // "from" and bare JID::getUserHost(from).
    Stored store(const std::shared_ptr<const Presence>& presence, const std::string& from, const std::string& bare);

    const Contact& contactOf(const std::string& jid) const;
    // Forgets the resource's presence and returns the type of the contact's
    // best presence after it (Unavailable when none is left).
    Presence::Type forget(ContactMap::iterator contact, const std::string& resource);
    // Forgets the held resource, leaving the contact in place.
    void forget(ContactMap::iterator contact, Resources::iterator resource);
    // Forgets the contact once it holds no presence.
    void dropIfEmpty(ContactMap::iterator contact);

    // The budget's bookkeeping (PresenceDBBudget.cpp). The heap a held
    // presence of that resource costs, and what a contact costs besides its
    // resources.
    static std::size_t costOf(const Presence& presence, const std::string& resource);
    static std::size_t contactCost(const std::string& bare);
    // Forgets the oldest presence of a stranger other than kept (or, with
    // withMembers and no stranger left, of a roster contact); false when
    // there is none.
    bool forgetOldest(const Held* kept, bool withMembers);
    // Files a held resource as the newest of its age list, and counts cost
    // as its heap.
    void file(ContactMap::iterator contact, Resources::iterator resource, bool inRoster, std::size_t cost);

    Session& session;
    ContactMap contacts;
    AgeList strangers;
    AgeList members;
    std::size_t budget = defaultBudget;
    std::size_t used = 0;
};

}  // namespace corvane
