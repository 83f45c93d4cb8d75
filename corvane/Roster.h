#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include <sigc++/sigc++.h>

#include <corvane/Presence.h>
#include <corvane/XCP.h>
#include <orlix/Element.h>
#include <vastel/Api.h>
#include <vastel/CaseInsensitiveCmp.h>
#include <vastel/ValueIterator.h>

namespace corvane {

class Session;

/// The client's copy of the contact list the server keeps ("jabber:iq:roster").
///
/// Items change only through what the server sends (update with a received
/// query); the request operations (fetch, update with an item, deleteUser)
/// only ask the server and leave the local copy alone. Items are filed under
/// filterJID of their address, compared without regard to ASCII letter case.
///
/// Signals fire while the roster walks its items: a slot may read the roster
/// and send requests, but must not change, remove or reset items.
class CORVANE_API Roster : public sigc::trackable {
public:
    /// The "subscription" attribute of a roster item. Values outside the named
    /// ones may be stored in it by a caller; translateS10N writes them "none".
    enum Subscription : int {
        None = 0,   ///< "none"
        To = 1,     ///< "to": the user sees the contact's presence
        From = 2,   ///< "from": the contact sees the user's presence
        Both = 3,   ///< "both"
        Remove = 4  ///< "remove": the item is being deleted
    };

    /// Thrown, with an empty message, by a look-up of an address the roster
    /// does not hold.
    class CORVANE_API XCP_InvalidJID : public XCP {
    public:
        using XCP::XCP;
    };

    /// One contact of the list: address, nickname, groups, subscription state,
    /// whether a subscription request of the user's is unanswered, and whether
    /// the contact is online.
    class CORVANE_API Item {
    public:
        /// Group names in ascending byte order.
        typedef std::set<std::string> Groups;
        /// Walks the group names.
        typedef Groups::const_iterator const_iterator;

        /// Loads an `<item/>` child of a roster query: jid, name (the jid when
        /// the name is absent or empty), subscription, ask='subscribe', and the
        /// text of every child element as a group. An item with no group gets
        /// "Agents" (an address with a slash and no at sign) or "Unfiled"; a
        /// pending item also gets "Pending". Such a group, made up here and not
        /// listed by the server, is not written back by Roster::update (see
        /// isMadeUpGroup). Not available.
        explicit Item(const orlix::Element& item);
        /// As above, and files the item's address under each of its groups in
        /// the roster's group map.
        Item(Roster& roster, const orlix::Element& item);
        /// An item to hand to Roster::update: no groups, None, not pending.
        Item(const std::string& address, const std::string& name);

        /// The address exactly as loaded or given, not filtered.
        std::string getJID() const { return jid; }
        /// Changes the address of this copy only.
        void setJID(const std::string& newJID) { jid = newJID; }
        /// The name shown for the contact; the address when the server sent none.
        std::string getNickname() const { return nickname; }
        /// Changes the name of this copy only.
        void setNickname(const std::string& newNickname) { nickname = newNickname; }
        /// Who sees whose presence.
        Subscription getSubsType() const { return subscription; }
        /// Whether a subscription request of the user's awaits the contact's answer.
        bool isPending() const { return pending; }
        /// Whether the presence store holds an available presence of the contact.
        bool isAvailable() const { return availability > 0; }

        ///@{
        /// Adds a group, removes one, or removes all. These change the item's
        /// own groups only, never a roster's group map; they prepare an item
        /// for Roster::update. A group added here is written back even when
        /// loading had made it up.
        void addToGroup(const std::string& group) {
            groups.insert(group);
            if (group == madeUpGroup) madeUpGroup.clear();
        }
        void delFromGroup(const std::string& group) {
            groups.erase(group);
            if (group == madeUpGroup) madeUpGroup.clear();
        }
        void clearGroups() {
            groups.clear();
            madeUpGroup.clear();
        }
        ///@}

        /// Whether group is one the item added itself on loading ("Pending",
        /// "Unfiled" or "Agents", when the server did not list it); those are
        /// among the groups but Roster::update does not send them. False for
        /// a group of that name that the server listed or that was added with
        /// addToGroup.
        bool isMadeUpGroup(const std::string& group) const { return !madeUpGroup.empty() && group == madeUpGroup; }

        ///@{
        /// The groups in ascending byte order.
        const_iterator begin() const { return groups.begin(); }
        const_iterator end() const { return groups.end(); }
        ///@}
        /// Whether the item is in no group.
        bool empty() const { return groups.empty(); }

    private:
        friend class Roster;

        void load(const orlix::Element& item);

        int availability;
        Groups groups;
        Subscription subscription;
        bool pending;
        std::string nickname;
        std::string jid;
        // The one member of groups that load() added on its own; "" for none.
        std::string madeUpGroup;
    };

    /// The items by filterJID of their address, letter case ignored.
    typedef std::map<std::string, Item, vastel::CaseInsensitiveCmp> ItemMap;
    /// Each group name with the addresses of the items filed under it, as the
    /// items hold them (not filtered into keys).
    typedef std::map<std::string, std::set<std::string>> GroupMap;
    /// Walks the items (not the keys) in key order.
    typedef vastel::ValueIterator<ItemMap::iterator, Item> iterator;
    /// Walks the items read-only in key order.
    typedef vastel::ValueIterator<ItemMap::const_iterator, const Item> const_iterator;

    /// The text of a subscription state; "none" for a value outside the table.
    static std::string translateS10N(Subscription subscription);
    /// "to", "from", "both" and "remove" (exactly); None for every other text.
    static Subscription translateS10N(const std::string& text);
    /// The key an address is filed under: the bare address when it holds an
    /// at sign; otherwise (a server or agent) the whole address, resource
    /// included, XML-escaped.
    static std::string filterJID(const std::string& jid);

    /// Registers nothing with the session and sends nothing. The roster sends
    /// its requests through the session's request tracking.
    explicit Roster(Session& owner);
    Roster(const Roster&) = delete;
    Roster& operator=(const Roster&) = delete;

    /// Fires at the end of a received query that added, changed or removed at
    /// least one item, and at the end of reset() (the roster is then empty).
    sigc::signal<void()> sigRefresh;
    /// Fires when a received query removes a known item, before anything
    /// changes; the item is still stored and is destroyed right after.
    sigc::signal<void(const Item&)> sigItemRemoving;
    /// Fires when a received query changes a known item, with the item still
    /// holding its previous contents.
    sigc::signal<void(const Item&)> sigItemChanging;
    /// Fires right after that change, with the item's new contents.
    sigc::signal<void(const Item&)> sigItemChanged;
    /// Fires when a received query brings an item under a new key, after it
    /// is stored and filed under its groups.
    sigc::signal<void(const Item&)> sigItemAdded;
    /// Fires for each presence of a contact in the roster, after the item's
    /// availability follows the presence store: filterJID of the sender (in
    /// the sender's letter case), whether the item is now available, and the
    /// contact's previous presence type.
    sigc::signal<void(const std::string&, bool, Presence::Type)> sigItemPresence;

    /// The session the roster belongs to and sends through.
    Session& getSession() { return session; }
    /// The number of items; 0 before the first roster arrives.
    int size() const { return static_cast<int>(items.size()); }

    ///@{
    /// The items in key order.
    iterator begin() { return iterator(items.begin()); }
    iterator end() { return iterator(items.end()); }
    const_iterator begin() const { return const_iterator(items.begin()); }
    const_iterator end() const { return const_iterator(items.end()); }
    ///@}

    /// Every group that holds an item, with the addresses filed under it.
    const GroupMap& getGroups() const { return groups; }

    /// Whether filterJID(jid) is a key (letter case ignored).
    bool containsJID(const std::string& jid) const;
    ///@{
    /// The item filed under filterJID(jid), owned by the roster and valid
    /// until the server's next roster query removes it or reset() and clear()
    /// run; throws XCP_InvalidJID when there is none.
    Item& operator[](const std::string& jid);
    const Item& operator[](const std::string& jid) const;
    ///@}

    /// Asks the server for the whole roster.
    void fetch() const;
    /// Asks the server to store item: its address, its nickname when not
    /// empty, and its groups. Nothing changes here until the server pushes it.
    void update(const Item& item);
    /// update() of the item; returns the roster.
    Roster& operator<<(const Item& item);
    /// Asks the server to remove jid (exactly as given) and cancels the
    /// subscription; for an agent registration (a slash and no at sign) also
    /// asks the agent for its registration key and then, once the agent's
    /// form comes back from jid itself, asks jid to drop it. Nothing changes
    /// here until the server pushes the removal.
    void deleteUser(const std::string& jid);

    /// Applies a roster query received from the server: each child element
    /// adds, changes or (subscription='remove') removes the item under the
    /// key of its "jid". Items the query does not mention stay.
    void update(const orlix::Element& query);
    /// Makes the contact's item follow the presence store's best presence
    /// (the session has stored presence already). Nothing happens for a
    /// sender without an item.
    void update(const Presence& presence, Presence::Type previousType);

    /// Empties the roster and its group map, then fires sigRefresh.
    void reset();
    /// Empties the roster and its group map without a signal.
    void clear();

private:
    friend class Session;

    // The session's way of update(presence, previousType) for a presence
    // from "from" that it has just stored under bare, the store telling
    // whether the contact is available now.
    void onPresenceStored(const std::string& from, const std::string& bare, bool available,
                          Presence::Type previousType);
    // Makes the item under key follow the store; available is the store's
    // answer for key when the caller has it already.
    void followStore(const std::string& key, std::optional<bool> available, Presence::Type previousType);

    static bool isAgentAddress(const std::string& jid);
    void refile(const std::string& oldJID, const Item::Groups& oldGroups, const Item& item);
    void unfile(const std::string& jid, const std::string& group);
    void onAgentRegistration(const orlix::Element& reply, const std::string& registration);

    ItemMap items;
    GroupMap groups;
    Session& session;
};

}  // namespace corvane
