#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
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
/// the number of the contact's resources.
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

    /// Registers nothing with the session and sends nothing.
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

    struct Contact {
        Ranking ranking;
        // Where each resource (the text after the first slash, "" without
        // one) stands in the ranking. All of a contact's addresses share the
        // bare part but for letter case, so the resource alone tells them apart.
        std::map<std::string, Ranking::iterator> resources;
    };
    typedef std::map<std::string, Contact, vastel::CaseInsensitiveCmp> ContactMap;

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

    ContactMap contacts;
};

}  // namespace corvane
