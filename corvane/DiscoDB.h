#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sigc++/functors/slot.h>
#include <sigc++/signal.h>
#include <sigc++/trackable.h>

#include <corvane/RequestTracker.h>
#include <corvane/XCP.h>
#include <orlix/Element.h>
#include <vastel/Api.h>

namespace corvane {

/// A cache of service-discovery answers (disco#info and disco#items, with the
/// older "jabber:iq:browse" for entities that refuse discovery), keyed by JID.
///
/// Every request sends a query through the session and leaves a callback
/// waiting under its request key: the JID for a request about an entity, the
/// JID, "::" and the node for a request about a node. The answer fills an item
/// and calls every callback waiting under its key, once.
///
/// The cache owns every item it hands out: the items entered in it, the items
/// a browse answer pushed out of it and the child items of browse answers. A
/// pointer handed to a callback or to a sigItemCached slot, or returned by
/// operator[], stays valid until the item is destroyed by erase(), clear(), the
/// destructor or a disco#items answer for its JID; an item destroyed while an
/// answer is being delivered lives until the last callback of that delivery has
/// returned. A destroyed item is taken out of the children lists of every other
/// item the cache owns.
///
/// Answers are accepted only from the entity the request was sent to (see
/// RequestTracker); an answer carrying the request's id from anyone else
/// changes nothing here and the request goes on waiting for the real one. An
/// answer describes only the address asked: it never enters or replaces the
/// entry of another one, except the new entries of a disco#items list.
class CORVANE_API DiscoDB : public sigc::trackable {
public:
    class Item;
    /// Thrown by operator[] for a JID with nothing cached; its message is empty.
    class CORVANE_API XCP_NotCached : public XCP {};

    /// Receives the item a request asked for; the cache owns it.
    typedef sigc::slot<void(const Item*)> Callback;
    /// The cached items by JID; the cache owns every item in it.
    typedef std::multimap<std::string, Item*> Entries;
    /// Walks the entries (JID and item).
    typedef Entries::iterator iterator;
    /// Walks the entries read-only.
    typedef Entries::const_iterator const_iterator;

    /// Fires once for every answer that completes an item (a disco#info or a
    /// browse answer), with that item, after the item has been filled and
    /// entered in the cache and before the callbacks waiting for the answer
    /// are called. The item is never null. A callback requested from a slot
    /// under the answer's key is called by this answer as well.
    sigc::signal<void(const Item*)> sigItemCached;

    /// Registers nothing with the session; sends nothing. The cache sends its
    /// requests through session, the request tracking of the Session that
    /// owns it.
    explicit DiscoDB(RequestTracker& session);
    DiscoDB(const DiscoDB&) = delete;
    DiscoDB& operator=(const DiscoDB&) = delete;
    /// Destroys every item; the callbacks still waiting are dropped uncalled.
    virtual ~DiscoDB();

    /// Asks jid for its information (withItems false) or for its item list
    /// and then its information (withItems true); callback is called with the
    /// item once the information arrives, or once a browse answer comes back
    /// for an entity that answered with an error. A request is sent even when
    /// the answer is already cached. A callback whose bound object has been
    /// destroyed is dropped uncalled.
    void cache(const std::string& jid, const Callback& callback, bool withItems);
    /// The same about one node of jid; an empty node asks about jid itself.
    /// Browse answers carry no node, so they never serve a request with one.
    void cache(const std::string& jid, const std::string& node, const Callback& callback, bool withItems);

    ///@{
    /// The first item cached under exactly jid (case-sensitive); throws
    /// XCP_NotCached when there is none. The cache keeps owning it.
    Item& operator[](const std::string& jid);
    const Item& operator[](const std::string& jid) const;
    ///@}

    ///@{
    /// The entries in JID order, items under one JID in the order cached.
    iterator begin() { return entries.begin(); }
    iterator end() { return entries.end(); }
    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }
    ///@}

    /// Destroys the entry's item and removes the entry; position must be a
    /// valid entry.
    void erase(iterator position);
    /// Destroys every item the cache owns. Waiting callbacks stay waiting.
    void clear();

private:
    typedef void (DiscoDB::*AnswerHandler)(const orlix::Element& answer, const std::string& to);
    class Delivery;

    static std::string requestKey(const std::string& jid, const std::string& node);
    void sendQuery(const std::string& to, const std::string& node, bool withItems);
    void ask(orlix::Element& request, AnswerHandler handler, RequestTracker::Route route);
    bool browseOnRefusal(const orlix::Element& answer, const std::string& to);

    void onDiscoInfo(const orlix::Element& answer, const std::string& to);
    void onDiscoItems(const orlix::Element& answer, const std::string& to);
    void onBrowse(const orlix::Element& answer, const std::string& to);

    void deliver(const std::string& key, Item* item);
    void discard(const std::vector<Item*>& victims);
    void destroy(Item* item);

    RequestTracker& requests;
    std::multimap<std::string, Callback> waiting;
    Entries entries;
    // Owned items outside the cache: entries a browse answer replaced and the
    // child items of browse answers.
    std::list<Item*> detached;
    // Deliveries under way, and the items destroyed meanwhile, which are
    // released when the outermost delivery ends.
    int deliveries = 0;
    std::vector<Item*> doomed;
};

/// What is known about one entity, or one node of an entity. Items are made
/// and destroyed only by the cache; the application reads them.
class CORVANE_API DiscoDB::Item {
public:
    /// One category and type pair; the identity's "name" is not kept.
    class CORVANE_API Identity {
    public:
        /// From the "category" and "type" attributes; an absent one gives "".
        explicit Identity(const orlix::Element& elem);
        /// The pair as given.
        Identity(const std::string& categoryName, const std::string& typeName);

        /// The category ("server", "gateway", ...); "" when absent.
        const std::string& getCategory() const { return category; }
        /// The type within the category ("im", "icq", ...); "" when absent.
        const std::string& getType() const { return type; }

    private:
        std::string category;
        std::string type;
    };

    /// Identities in the order added; the item owns them.
    typedef std::list<Identity*> IdentityList;
    /// Feature namespaces in the order added.
    typedef std::list<std::string> FeatureList;
    /// Child items in the order appended; not owned by the item.
    typedef std::list<Item*> Children;
    /// Walks the children.
    typedef Children::iterator iterator;
    /// Walks the children read-only.
    typedef Children::const_iterator const_iterator;

    /// Node and name empty, no features, identities or children.
    explicit Item(const std::string& address);
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    /// Destroys the identities; the children are not destroyed.
    ~Item();

    /// The entity's address, fixed at construction.
    const std::string& getJID() const { return jid; }
    /// The node the item describes; "" for the entity itself.
    const std::string& getNode() const { return node; }
    /// Replaces the node; the cache sets it from the answers.
    void setNode(const std::string& value) { node = value; }
    /// The name an items or browse answer gave the entity; "" when none.
    const std::string& getName() const { return name; }
    /// Replaces the name; the cache sets it from items and browse answers.
    void setName(const std::string& value) { name = value; }
    /// The identities in the order added; the item owns them.
    const IdentityList& getIdentityList() const { return identities; }
    /// The features in the order added, duplicates included.
    const FeatureList& getFeatureList() const { return features; }

    /// Whether any child item is listed.
    bool hasChildren() const { return !children.empty(); }
    ///@{
    /// The children in the order appended; the item does not own them.
    iterator begin() { return children.begin(); }
    iterator end() { return children.end(); }
    const_iterator begin() const { return children.begin(); }
    const_iterator end() const { return children.end(); }
    ///@}

    /// Stores child as it is (null and repeats included) without taking it over.
    void appendChild(Item* child) { children.push_back(child); }
    /// Appends ns to the features, even when it is listed already.
    void addFeature(const std::string& ns) { features.push_back(ns); }
    /// Appends an identity read from an "identity" element (its "category"
    /// and "type"; "" for an absent one); the item owns it.
    void addIdentity(const orlix::Element& elem);
    /// Appends an identity with that category and type; the item owns it.
    void addIdentity(const std::string& category, const std::string& type);

private:
    friend class DiscoDB;

    // A new disco#info answer replaces what an earlier one gave.
    void clearInfo();
    void adopt(std::unique_ptr<Identity> identity);
    void removeChildren(const std::set<const Item*>& victims);

    std::string jid;
    std::string node;
    std::string name;
    Children children;
    FeatureList features;
    IdentityList identities;
};

}  // namespace corvane
