/*
 * Drives the service-discovery cache of a session with scripted XML and checks three things: the
 * requests it sends, the order in which its signal and callbacks run, and the entries it holds
 * afterwards. A test calls cache(), feeds answers in with serve(), then compares the drained log
 * and the recorded events with exact strings. Request ids count up from j0 in the order the
 * requests go out, including those the cache sends by itself after an answer, so adding or moving
 * a request shifts the ids that later answers must carry. The parameterised suites repeat one
 * scenario over senders, addresses or request kinds, and the last one replays a whole exchange
 * after a login.
 */
#include <corvane/DiscoDB.h>

#include <gtest/gtest.h>

#include "support/CaseName.h"

#include <sigc++/functors/mem_fun.h>

#include <memory>
#include <string>
#include <vector>

#include <support/SessionFixture.h>

using corvane::DiscoDB;
using Strings = std::vector<std::string>;

namespace {

const std::string infoNS = "http://jabber.org/protocol/disco#info";
const std::string itemsNS = "http://jabber.org/protocol/disco#items";

// The result is compared with the sent text character by character, so attribute order and spacing
// matter. An empty node leaves the attribute out altogether: node "commands" gives "<query
// node='commands' xmlns=...", an empty one "<query xmlns=...".
std::string infoRequest(const std::string& id, const std::string& to, const std::string& node = "") {
    return "<iq id='" + id + "' to='" + to + "' type='get'><query " + (node.empty() ? "" : "node='" + node + "' ") +
           "xmlns='" + infoNS + "'/></iq>";
}

std::string itemsRequest(const std::string& id, const std::string& to) {
    return "<iq id='" + id + "' to='" + to + "' type='get'><query xmlns='" + itemsNS + "'/></iq>";
}

std::string answer(const std::string& id, const std::string& from, const std::string& content) {
    return "<iq from='" + from + "' id='" + id + "' type='result'>" + content + "</iq>";
}

// The refusal quotes the info namespace even where a test uses it to refuse an items request; the
// fallback to browse is expected in both cases.
std::string errorAnswer(const std::string& id, const std::string& from) {
    return "<iq from='" + from + "' id='" + id + "' type='error'><query xmlns='" + infoNS +
           "'/><error code='501'>Not Implemented</error></iq>";
}

// Keeps the order and any repeats of the item's list, which lets a test see whether duplicates
// survive.
Strings features(const DiscoDB::Item& item) {
    return Strings(item.getFeatureList().begin(), item.getFeatureList().end());
}

// Joins category and type with a slash. An empty type still leaves the slash, so a category
// "service" without a type reads "service/".
Strings identities(const DiscoDB::Item& item) {
    Strings result;
    for (const DiscoDB::Item::Identity* identity : item.getIdentityList())
        result.push_back(identity->getCategory() + "/" + identity->getType());
    return result;
}

// Renders each child as its JID, then "#node" and "=name" where these are not empty, for example
// "pubsub.host#news" or "users.host=Users". The order is that of the item's own list.
Strings children(const DiscoDB::Item& item) {
    Strings result;
    for (const DiscoDB::Item* child : item) {
        result.push_back(child->getJID() + (child->getNode().empty() ? "" : "#" + child->getNode()) +
                         (child->getName().empty() ? "" : "=" + child->getName()));
    }
    return result;
}

// Something a callback can be bound to and that can go away before the answer.
struct Listener : sigc::trackable {
    void onItem(const DiscoDB::Item*) { ++calls; }
    int calls = 0;
};

// Fixture for an open session whose cache reports into events and delivered. The name testling
// means the cache here and hides the base class's testling, which is the session and is reached
// through session.
class DiscoDBTest : public test::SessionFixture {
protected:
    // The signal slot is connected before a test can make a request, so a "cached" event is
    // recorded for each answer that enters or refills an item. The tests also rely on open()
    // leaving j0 as the next request id.
    DiscoDBTest() : testling(session.discoDB()) {
        open(corvane::Session::Password, false, false);
        testling.sigItemCached.connect([this](const DiscoDB::Item* item) { note("cached", item); });
    }

    // The label is copied into the callback, which may run long after the caller's string is gone.
    // The fixture itself is held by pointer and must outlive the request.
    DiscoDB::Callback record(const std::string& label) {
        return [this, label](const DiscoDB::Item* item) { note(label, item); };
    }

    // The text is built at once, while the item is certainly alive. The pointer is kept as it is
    // and may outlast the item, so a test may follow it only while the item is still cached, and
    // otherwise just compare it.
    void note(const std::string& label, const DiscoDB::Item* item) {
        events.push_back(label + " " + item->getJID() + (item->getNode().empty() ? "" : "#" + item->getNode()));
        delivered.push_back(item);
    }

    // Empties events so that the next check sees only what happened since. It leaves delivered
    // alone, whose indexes therefore count from the start of the test: an answer with one callback
    // adds two entries, first the signal's, then the callback's.
    std::vector<std::string> takeEvents() {
        std::vector<std::string> taken;
        taken.swap(events);
        return taken;
    }

    // Scans the whole cache, because one JID can own several entries that differ by node.
    int entriesUnder(const std::string& jid) const {
        int count = 0;
        for (const auto& entry : testling) count += entry.first == jid ? 1 : 0;
        return count;
    }

    // The texts sent since the last look, without the other lines of the log.
    Strings sent() {
        // Drains the log through take(), so the lines it filters out are lost as well. A test that
        // needs the "packet" lines has to call take() itself.
        Strings texts;
        for (const std::string& line : take())
            if (line.compare(0, 4, "out ") == 0) texts.push_back(line.substr(4));
        return texts;
    }

    // Must stay declared before the cache reference: members are initialised in declaration order,
    // and the constructor reads session to obtain the cache.
    corvane::Session& session = SessionFixture::testling;
    DiscoDB& testling;
    std::vector<std::string> events;
    std::vector<const DiscoDB::Item*> delivered;
};

// Holds a feature with an empty var on purpose; the item is expected to list only the other one.
const std::string confInfo = "<query xmlns='" + infoNS +
                             "'>"
                             "<identity category='conference' name='Rooms' type='text'/>"
                             "<feature var=''/>"
                             "<feature var='http://jabber.org/protocol/muc'/>"
                             "</query>";

TEST_F(DiscoDBTest, InfoAnswerFillsTheItemAndCallsBackAfterTheSignal) {
    testling.cache("conf.host", record("cb"), false);
    EXPECT_EQ(Strings{infoRequest("j0", "conf.host")}, sent());
    EXPECT_TRUE(takeEvents().empty());

    serve(answer("j0", "conf.host", confInfo));

    EXPECT_EQ((Strings{"cached conf.host", "cb conf.host"}), takeEvents());
    ASSERT_EQ(2u, delivered.size());
    EXPECT_EQ(delivered[0], delivered[1]);
    // Signal, callback and lookup all hand out the same object, not copies.
    EXPECT_EQ(&testling["conf.host"], delivered[1]);
    EXPECT_EQ(Strings{"http://jabber.org/protocol/muc"}, features(*delivered[1]));
    EXPECT_EQ(Strings{"conference/text"}, identities(*delivered[1]));
    EXPECT_TRUE(sent().empty());
}

TEST_F(DiscoDBTest, RepeatedInfoAnswerReplacesWhatTheFirstGave) {
    testling.cache("conf.host", record("first"), false);
    serve(answer("j0", "conf.host", confInfo));
    sent();
    testling.cache("conf.host", record("second"), false);
    EXPECT_EQ(Strings{infoRequest("j1", "conf.host")}, sent());

    serve(answer("j1", "conf.host",
                 "<query xmlns='" + infoNS +
                     "'><feature var='jabber:iq:version'/>"
                     "<feature var='jabber:iq:version'/></query>"));

    EXPECT_EQ(1, entriesUnder("conf.host"));
    const DiscoDB::Item& item = testling["conf.host"];
    // The second answer refills the existing object, so pointers obtained from the first stay
    // good. Its contents are replaced and not merged: the identity from the first answer is gone,
    // while a feature repeated within one answer is kept twice.
    EXPECT_EQ(delivered.front(), &item);
    EXPECT_EQ((Strings{"jabber:iq:version", "jabber:iq:version"}), features(item));
    EXPECT_TRUE(identities(item).empty());
}

TEST_F(DiscoDBTest, ItemsAnswerEntersNewChildrenAndAsksForInformation) {
    // Caches known.host without a name first, so that the items answer further down meets an
    // address that already has an entry.
    testling.cache("known.host", record("known"), false);
    serve(answer("j0", "known.host", "<query xmlns='" + infoNS + "'/>"));
    takeEvents();
    sent();

    testling.cache("host", record("cb"), true);
    EXPECT_EQ(Strings{itemsRequest("j1", "host")}, sent());

    serve(answer("j1", "host",
                 "<query xmlns='" + itemsNS +
                     "'>"
                     "<item jid='known.host' name='Known'/>"
                     "text"
                     "<item jid='users.host' name='Users'/>"
                     "<other jid='other.host'/>"
                     "<item jid='pubsub.host' node='news'/>"
                     "<item jid='host' name='Itself'/>"
                     "</query>"));

    // A request with items takes two rounds: the items answer makes the cache ask for information
    // about the same address, and the callback waits for that second answer.
    EXPECT_EQ(Strings{infoRequest("j2", "host")}, sent());
    EXPECT_TRUE(takeEvents().empty());
    const DiscoDB::Item& host = testling["host"];
    // Of the elements in the answer only two become children. known.host is left out because it is
    // cached already, and keeps its empty name; the text, the element other than item and the
    // entry naming host itself are passed over.
    EXPECT_EQ((Strings{"users.host=Users", "pubsub.host#news"}), children(host));
    // A child from an items answer is also an entry of its own: the list and the lookup give the
    // same object.
    EXPECT_EQ(*host.begin(), &testling["users.host"]);
    EXPECT_EQ("news", testling["pubsub.host"].getNode());
    EXPECT_EQ("", testling["known.host"].getName());
    EXPECT_THROW(testling["other.host"], DiscoDB::XCP_NotCached);

    serve(answer("j2", "host", "<query xmlns='" + infoNS + "'><feature var='a'/></query>"));

    EXPECT_EQ((Strings{"cached host", "cb host"}), takeEvents());
    // The information goes into the item that the items answer created, so its children remain.
    EXPECT_EQ(&host, delivered.back());
    EXPECT_EQ(&host, &testling["host"]);
    EXPECT_EQ(Strings{"a"}, features(host));
    EXPECT_EQ(2, static_cast<int>(children(host).size()));
}

TEST_F(DiscoDBTest, ItemsAnswerOfANodeAsksForThatNodesInformation) {
    testling.cache("pubsub.host", record("cb"), true);
    sent();

    serve(answer("j0", "pubsub.host", "<query node='news' xmlns='" + itemsNS + "'/>"));

    // The node comes from the answer, as the request named none. The follow-up has to repeat it,
    // or it would ask about the entity and not about the node.
    EXPECT_EQ(Strings{infoRequest("j1", "pubsub.host", "news")}, sent());
    EXPECT_EQ("news", testling["pubsub.host"].getNode());
}

TEST_F(DiscoDBTest, ItemsAnswerDestroysEveryItemCachedUnderItsJID) {
    testling.cache("host", record("plain"), false);
    serve(answer("j0", "host", "<query xmlns='" + infoNS + "'/>"));
    testling.cache("host", "n1", record("node"), false);
    serve(answer("j1", "host", "<query node='n1' xmlns='" + infoNS + "'/>"));
    ASSERT_EQ(2, entriesUnder("host"));

    testling.cache("host", record("items"), true);
    serve(answer("j2", "host", "<query xmlns='" + itemsNS + "'/>"));

    // Both earlier entries, the plain one and the one for n1, give way to a single new item. The
    // follow-up information request j3 stays unanswered here, so the state checked is that left by
    // the items answer alone.
    EXPECT_EQ(1, entriesUnder("host"));
    EXPECT_NE(delivered[0], &testling["host"]);
    EXPECT_FALSE(testling["host"].hasChildren());
}

TEST_F(DiscoDBTest, DestroyedItemLeavesTheChildrenListsOfOthers) {
    testling.cache("host", record("cb"), true);
    serve(answer("j0", "host", "<query xmlns='" + itemsNS + "'><item jid='a.host'/><item jid='b.host'/></query>"));
    testling.cache("a.host", record("a"), true);
    // The id is j2 because j1 went to the information request that followed the items answer of
    // host.
    serve(answer("j2", "a.host", "<query xmlns='" + itemsNS + "'/>"));
    // The items answer destroys the a.host that was a child of host and enters a new one. The new
    // one does not move into the parent's list, so only b.host is left.
    EXPECT_EQ(Strings{"b.host"}, children(testling["host"]));

    auto b = testling.begin();
    while (b->first != "b.host") ++b;
    // Erasing an entry by hand also takes it out of its parent's list; otherwise host would keep a
    // pointer to a destroyed item.
    testling.erase(b);
    EXPECT_TRUE(children(testling["host"]).empty());
}

TEST_F(DiscoDBTest, NodeRequestIsServedOnlyByAnAnswerWithThatNode) {
    testling.cache("host", "commands", record("node"), false);
    EXPECT_EQ(Strings{infoRequest("j0", "host", "commands")}, sent());
    testling.cache("host", record("plain"), false);
    sent();

    // j1 is the later request, the one without a node, and is answered first. Only its own
    // callback may run, although both requests are for the same JID.
    serve(answer("j1", "host", "<query xmlns='" + infoNS + "'/>"));
    EXPECT_EQ((Strings{"cached host", "plain host"}), takeEvents());

    serve(answer("j0", "host", "<query node='commands' xmlns='" + infoNS + "'/>"));
    EXPECT_EQ((Strings{"cached host#commands", "node host#commands"}), takeEvents());

    EXPECT_EQ(2, entriesUnder("host"));
    // Index 0 is the plain item as the signal saw it, index 2 the item for the commands node.
    // Lookup by JID alone still finds the plain one, which was entered first.
    EXPECT_NE(delivered[0], delivered[2]);
    EXPECT_EQ(delivered[0], &testling["host"]);
}

TEST_F(DiscoDBTest, EmptyNodeAsksAboutTheEntityItself) {
    testling.cache("host", "", record("cb"), false);
    EXPECT_EQ(Strings{infoRequest("j0", "host")}, sent());

    serve(answer("j0", "host", "<query xmlns='" + infoNS + "'/>"));

    EXPECT_EQ((Strings{"cached host", "cb host"}), takeEvents());
}

TEST_F(DiscoDBTest, FirstAnswerServesEveryRequestMadeBeforeIt) {
    testling.cache("host", record("one"), false);
    testling.cache("host", record("two"), false);
    EXPECT_EQ((Strings{infoRequest("j0", "host"), infoRequest("j1", "host")}), sent());

    serve(answer("j0", "host", "<query xmlns='" + infoNS + "'/>"));
    EXPECT_EQ((Strings{"cached host", "one host", "two host"}), takeEvents());

    // The answer to the second request finds no callback waiting, yet it still updates the item
    // and raises the signal.
    serve(answer("j1", "host", "<query xmlns='" + infoNS + "'/>"));
    EXPECT_EQ(Strings{"cached host"}, takeEvents());
}

class DiscoDBBrowseTest : public DiscoDBTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DiscoDBBrowseTest, ErrorAnswerFallsBackToBrowse) {
    // The parameter chooses whether items are requested, so j0 is an items request in one run and
    // an information request in the other. Both must take the same path after the refusal.
    testling.cache("jud.host", record("cb"), GetParam());
    sent();

    serve(errorAnswer("j0", "jud.host"));

    // Sent as a packet, so that the session's outgoing handlers see it.
    const std::string browse = "<iq id='j1' to='jud.host' type='get'><item xmlns='jabber:iq:browse'/></iq>";
    const Strings lines = take();
    // Guards the iterator range below, which needs two lines. The log may hold more, since the
    // received refusal is logged too, after the browse request it caused.
    ASSERT_LE(2u, lines.size());
    EXPECT_EQ((Strings{"packet " + browse, "out " + browse}), Strings(lines.begin(), lines.begin() + 2));
    EXPECT_TRUE(takeEvents().empty());
    // The refusal by itself enters nothing; the item appears only with the browse answer.
    EXPECT_THROW(testling["jud.host"], DiscoDB::XCP_NotCached);

    serve(
        "<iq from='jud.host' id='j1' type='result'>"
        "<service jid='jud.host' name='Directory' type='jud' xmlns='jabber:iq:browse'>"
        "<ns>jabber:iq:search</ns>"
        "<user jid='admin@jud.host' name='Admin' type='x'><ns>jabber:iq:register</ns>"
        "<other>ignored</other></user>"
        "<conference jid='rooms.jud.host' category='service'/>"
        "<user name='no jid'/>"
        "</service></iq>");

    EXPECT_EQ((Strings{"cached jud.host", "cb jud.host"}), takeEvents());
    const DiscoDB::Item& item = testling["jud.host"];
    EXPECT_EQ(&item, delivered.back());
    // The root element gives the item its features and children, but its name and type are not
    // taken over.
    EXPECT_EQ("", item.getName());
    EXPECT_EQ(Strings{"jabber:iq:search"}, features(item));
    EXPECT_TRUE(identities(item).empty());
    // The user without a jid is dropped. The other two are listed in document order.
    ASSERT_EQ((Strings{"admin@jud.host=Admin", "rooms.jud.host"}), children(item));
    const DiscoDB::Item& admin = **item.begin();
    // For a child, the element name serves as category unless a category attribute is present: the
    // user element gives "user/x", while the conference element with category='service' gives
    // "service/".
    EXPECT_EQ(Strings{"user/x"}, identities(admin));
    EXPECT_EQ(Strings{"jabber:iq:register"}, features(admin));
    EXPECT_EQ(Strings{"service/"}, identities(**std::next(item.begin())));
    // Unlike children from an items answer, browsed children belong only to their parent and
    // cannot be looked up.
    EXPECT_THROW(testling["admin@jud.host"], DiscoDB::XCP_NotCached);
    EXPECT_TRUE(sent().empty());
}

INSTANTIATE_TEST_SUITE_P(BothRequestKinds, DiscoDBBrowseTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& test) {
                             return test.param ? "WithItems" : "WithoutItems";
                         });

TEST_F(DiscoDBTest, BrowseAnswerTakesThePlaceOfTheFirstItemWhileItsParentKeepsIt) {
    testling.cache("host", record("items"), true);
    serve(answer("j0", "host", "<query xmlns='" + itemsNS + "'><item jid='gw.host' name='Old'/></query>"));
    testling.cache("gw.host", "n", record("node"), false);
    serve(answer("j2", "gw.host", "<query node='n' xmlns='" + infoNS + "'/>"));
    ASSERT_EQ(2, entriesUnder("gw.host"));
    testling.cache("gw.host", record("cb"), false);
    // Ids so far: j0 items and j1 information for host, j2 for node n, j3 for plain gw.host. The
    // refusal of j3 therefore sends the browse request as j4.
    serve(errorAnswer("j3", "gw.host"));

    serve("<iq from='gw.host' id='j4' type='result'><service jid='gw.host'/></iq>");

    // The browsed item replaces the first gw.host entry, the one the items answer made, and takes
    // over its position, so lookup finds it. The entry for node n stays.
    EXPECT_EQ(2, entriesUnder("gw.host"));
    EXPECT_EQ(delivered.back(), &testling["gw.host"]);
    EXPECT_EQ("", testling["gw.host"].getName());
    // The replaced item is no longer found by lookup but must stay alive, since host still lists
    // it under its old name. An items answer for the same address would have removed it from that
    // list.
    EXPECT_EQ(Strings{"gw.host=Old"}, children(testling["host"]));
}

struct BrowsedAddress {
    const char* name;
    const char* jid;
    // Expected outcome: true if the answer is accepted as describing jud.host, which includes
    // another letter case but not a resource.
    bool describesTheAddressAsked;
};

class DiscoDBBrowsedAddress : public DiscoDBTest, public ::testing::WithParamInterface<BrowsedAddress> {};

// jud.host's browse answer describes jud.host only: one naming another
// address neither enters nor replaces that address's entry.
TEST_P(DiscoDBBrowsedAddress, AnswerDescribesOnlyTheAddressAsked) {
    testling.cache("host", record("server"), false);
    serve(answer("j0", "host", "<query xmlns='" + infoNS + "'><feature var='a'/></query>"));
    const DiscoDB::Item* server = &testling["host"];
    testling.cache("jud.host", record("cb"), false);
    serve(errorAnswer("j1", "jud.host"));
    // Discards the events of the entry for host, so that the checks below see only those of the
    // browse answer.
    takeEvents();

    // The nested user names host as well, to show that a browsed child does not disturb the entry
    // cached under its address.
    serve("<iq from='jud.host' id='j2' type='result'><service jid='" + std::string(GetParam().jid) +
          "' xmlns='jabber:iq:browse'><ns>jabber:iq:search</ns><user jid='host'/></service></iq>");

    EXPECT_EQ(server, &testling["host"]);
    EXPECT_EQ(Strings{"a"}, features(testling["host"]));
    EXPECT_EQ(1, entriesUnder("host"));
    for (const auto& entry : testling) EXPECT_TRUE(entry.first == "host" || entry.first == "jud.host") << entry.first;
    if (GetParam().describesTheAddressAsked) {
        // Events and lookup use the address as it was asked, even when the answer spells it
        // JUD.Host.
        EXPECT_EQ((Strings{"cached jud.host", "cb jud.host"}), takeEvents());
        EXPECT_EQ(Strings{"jabber:iq:search"}, features(testling["jud.host"]));
    } else {
        EXPECT_TRUE(takeEvents().empty());
        EXPECT_THROW(testling["jud.host"], DiscoDB::XCP_NotCached);
    }
}

INSTANTIATE_TEST_SUITE_P(Addresses, DiscoDBBrowsedAddress,
                         ::testing::Values(BrowsedAddress{"TheAddressAsked", "jud.host", true},
                                           BrowsedAddress{"InOtherLetterCase", "JUD.Host", true},
                                           BrowsedAddress{"TheServer", "host", false},
                                           BrowsedAddress{"AUser", "admin@jud.host", false},
                                           BrowsedAddress{"AResource", "jud.host/x", false},
                                           BrowsedAddress{"AnotherDomain", "jud.evil", false}),
                         [](const ::testing::TestParamInfo<BrowsedAddress>& test) {
                             // Becomes the suffix of the test name, so the names in the table must
                             // be unique and made of letters, digits or underscores.
                             return std::string(test.param.name);
                         });

TEST_F(DiscoDBTest, BrowseAnswerNamingNoEntityIsIgnored) {
    testling.cache("host", record("cb"), false);
    serve(errorAnswer("j0", "host"));

    serve(
        "<iq from='host' id='j1' type='error'><item xmlns='jabber:iq:browse'/>"
        "<error code='404'>Not Found</error></iq>");

    // A refused browse request leaves the cache empty and runs neither the signal nor the
    // callback.
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(testling.begin(), testling.end());
}

// Which step of a request the forged answer takes the place of.
enum class DiscoStep { Info, Items, Browse };

struct ForgedDiscoAnswer {
    const char* name;
    DiscoStep step;
    // The answer's attributes besides its id.
    const char* attributes;
    // True where the iq counts as the real answer in spite of the changed attributes, which is so
    // only for a different letter case of the sender.
    bool answers;
};

class DiscoDBSender : public DiscoDBTest, public ::testing::WithParamInterface<ForgedDiscoAnswer> {};

// Only conf.host answers a request to conf.host (letter case aside); any
// other iq with the id changes nothing and the request goes on waiting.
TEST_P(DiscoDBSender, OnlyTheAddresseeAnswers) {
    const ForgedDiscoAnswer& c = GetParam();
    testling.cache("conf.host", record("cb"), c.step == DiscoStep::Items);
    std::string id = "j0";
    std::string content = c.step == DiscoStep::Items ? "<query xmlns='" + itemsNS + "'><item jid='host'/></query>"
                                                     : "<query xmlns='" + infoNS + "'/>";
    // Reaching the browse step takes a genuine refusal of j0 first; the browse request then has
    // the id j1.
    if (c.step == DiscoStep::Browse) {
        serve(errorAnswer("j0", "conf.host"));
        id = "j1";
        content = "<service jid='conf.host' xmlns='jabber:iq:browse'/>";
    }
    // Clears the requests made so far, so that whatever is sent from here on was caused by the iq
    // under test.
    sent();

    serve("<iq " + std::string(c.attributes) + " id='" + id + "'>" + content + "</iq>");

    if (c.answers) {
        // An accepted items answer shows itself by the next request and not by an event, because
        // the callback still waits for the information. The other two steps finish at once and
        // raise events.
        EXPECT_FALSE(c.step == DiscoStep::Items ? sent().empty() : takeEvents().empty());
        return;
    }
    // A forged get is answered like any other; the cache asks for nothing.
    for (const std::string& text : sent()) EXPECT_EQ(std::string::npos, text.find("type='get'")) << text;
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(testling.begin(), testling.end());
    // The proper answer with the same id must still work, which proves that the rejected iq did
    // not use up the pending request.
    serve(answer(id, "conf.host", content));
    EXPECT_FALSE(c.step == DiscoStep::Items ? sent().empty() : takeEvents().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Senders, DiscoDBSender,
    ::testing::Values(
        ForgedDiscoAnswer{"InfoFromAContact", DiscoStep::Info, "from='eve@host/x' type='result'", false},
        ForgedDiscoAnswer{"InfoFromAnotherDomain", DiscoStep::Info, "from='conf.evil' type='result'", false},
        ForgedDiscoAnswer{"InfoFromAResource", DiscoStep::Info, "from='conf.host/x' type='result'", false},
        ForgedDiscoAnswer{"InfoWithoutSender", DiscoStep::Info, "type='result'", false},
        ForgedDiscoAnswer{"InfoAsAGet", DiscoStep::Info, "from='conf.host' type='get'", false},
        ForgedDiscoAnswer{"InfoInOtherLetterCase", DiscoStep::Info, "from='CONF.Host' type='result'", true},
        ForgedDiscoAnswer{"RefusalFromAContact", DiscoStep::Info, "from='eve@host/x' type='error'", false},
        ForgedDiscoAnswer{"ItemsFromAContact", DiscoStep::Items, "from='eve@host/x' type='result'", false},
        ForgedDiscoAnswer{"ItemsWithoutSender", DiscoStep::Items, "type='result'", false},
        ForgedDiscoAnswer{"ItemsInOtherLetterCase", DiscoStep::Items, "from='Conf.Host' type='result'", true},
        ForgedDiscoAnswer{"BrowseFromAContact", DiscoStep::Browse, "from='eve@host/x' type='result'", false},
        ForgedDiscoAnswer{"BrowseFromAnotherDomain", DiscoStep::Browse, "from='host' type='result'", false},
        ForgedDiscoAnswer{"BrowseWithoutSender", DiscoStep::Browse, "type='result'", false},
        ForgedDiscoAnswer{"BrowseAsASet", DiscoStep::Browse, "from='conf.host' type='set'", false},
        ForgedDiscoAnswer{"BrowseInOtherLetterCase", DiscoStep::Browse, "from='CONF.HOST' type='result'", true}),
    [](const ::testing::TestParamInfo<ForgedDiscoAnswer>& test) { return std::string(test.param.name); });

TEST_F(DiscoDBTest, AnswerInOtherLetterCaseIsKeptUnderTheAddressAsked) {
    testling.cache("conf.host", record("cb"), false);
    serve(answer("j0", "CONF.HOST", confInfo));
    EXPECT_EQ((Strings{"cached conf.host", "cb conf.host"}), takeEvents());
    EXPECT_EQ(1, entriesUnder("conf.host"));
}

TEST_F(DiscoDBTest, LookupAfterClearThrowsWhileCallbacksStillWait) {
    testling.cache("host", record("before"), false);
    serve(answer("j0", "host", "<query xmlns='" + infoNS + "'/>"));
    testling.cache("host", record("waiting"), false);
    takeEvents();

    // Drops the entries but not the waiting callbacks: the answer to j1 below creates the item
    // anew and serves "waiting".
    testling.clear();
    try {
        testling["host"];
        ADD_FAILURE() << "nothing thrown";
    } catch (const DiscoDB::XCP_NotCached& e) {
        EXPECT_EQ("", e.getMessage());
    }
    EXPECT_EQ(testling.begin(), testling.end());

    serve(answer("j1", "host", "<query xmlns='" + infoNS + "'/>"));
    EXPECT_EQ((Strings{"cached host", "waiting host"}), takeEvents());
}

TEST_F(DiscoDBTest, CallbackOfADestroyedObjectIsSkipped) {
    auto listener = std::make_unique<Listener>();
    // The slot made by mem_fun tracks the listener, which derives from sigc::trackable, and
    // becomes empty when the listener is destroyed. A lambda holding a plain pointer would not be
    // disconnected this way.
    testling.cache("host", sigc::mem_fun(*listener, &Listener::onItem), false);
    testling.cache("host", record("alive"), false);
    listener.reset();

    serve(answer("j0", "host", "<query xmlns='" + infoNS + "'/>"));

    EXPECT_EQ((Strings{"cached host", "alive host"}), takeEvents());
}

TEST_F(DiscoDBTest, ItemsDestroyedDuringADeliveryLiveUntilItEnds) {
    testling.cache("host", record("items"), true);
    serve(answer("j0", "host", "<query xmlns='" + itemsNS + "'><item jid='a.host'/></query>"));
    testling.cache(
        "host",
        [this](const DiscoDB::Item* item) {
            note("clearing", item);
            // Runs in the middle of a delivery. The next callback still reads the item and its
            // child, so items removed meanwhile may be freed only when the delivery has ended.
            testling.clear();
        },
        false);
    testling.cache(
        "host",
        [this](const DiscoDB::Item* item) {
            note("after", item);
            note("child", *item->begin());
        },
        false);

    // Answers j1, the follow-up to the items request, and serves all three callbacks in the order
    // they were requested. The answer to j2 then finds none waiting and only enters a new host.
    serve(answer("j1", "host", "<query xmlns='" + infoNS + "'/>"));
    serve(answer("j2", "host", "<query xmlns='" + infoNS + "'/>"));

    EXPECT_EQ((Strings{"cached host", "items host", "clearing host", "after host", "child a.host", "cached host"}),
              takeEvents());
    EXPECT_EQ(1, entriesUnder("host"));
}

TEST_F(DiscoDBTest, SignalSlotErasingTheItemLeavesItValidForTheCallbacks) {
    // Connected after the fixture's slot, so "cached" is noted before the entry goes. The only
    // entry is the one just delivered, hence begin().
    testling.sigItemCached.connect([this](const DiscoDB::Item*) { testling.erase(testling.begin()); });
    Strings seen;
    testling.cache(
        "host", [&seen](const DiscoDB::Item* item) { seen = features(*item); }, false);

    serve(answer("j0", "host", "<query xmlns='" + infoNS + "'><feature var='f'/></query>"));

    EXPECT_EQ(Strings{"f"}, seen);
    EXPECT_EQ(testling.begin(), testling.end());
}

TEST_F(DiscoDBTest, RequestMadeByACallbackWaitsForItsOwnAnswer) {
    testling.cache(
        "host",
        [this](const DiscoDB::Item* item) {
            note("first", item);
            // The callbacks to run are fixed before the first of them is called, so this request
            // waits for j1. Were it served by the current answer, a callback that asks again each
            // time would never let the delivery end.
            testling.cache("host", record("again"), false);
        },
        false);

    serve(answer("j0", "host", "<query xmlns='" + infoNS + "'/>"));
    EXPECT_EQ((Strings{"cached host", "first host"}), takeEvents());
    EXPECT_EQ((Strings{infoRequest("j0", "host"), infoRequest("j1", "host")}), sent());

    serve(answer("j1", "host", "<query xmlns='" + infoNS + "'/>"));
    EXPECT_EQ((Strings{"cached host", "again host"}), takeEvents());
}

TEST_F(DiscoDBTest, RequestMadeByASignalSlotIsServedByTheSameAnswer) {
    bool asked = false;
    testling.sigItemCached.connect([this, &asked](const DiscoDB::Item*) {
        // Without the flag, the answer to j1 would make the slot ask once more, and "from slot"
        // would run a second time.
        if (!asked) {
            asked = true;
            testling.cache("host", record("from slot"), false);
        }
    });
    testling.cache("host", record("cb"), false);

    serve(answer("j0", "host", "<query xmlns='" + infoNS + "'/>"));
    // Signal slots run before the waiting callbacks are collected, so a request made in a slot
    // still joins this delivery, behind those made earlier.
    EXPECT_EQ((Strings{"cached host", "cb host", "from slot host"}), takeEvents());

    serve(answer("j1", "host", "<query xmlns='" + infoNS + "'/>"));
    EXPECT_EQ(Strings{"cached host"}, takeEvents());
}

TEST_F(DiscoDBTest, CallbacksNotReachedWhenOneThrowsGoOnWaiting) {
    testling.cache(
        "host", [](const DiscoDB::Item*) { throw 7; }, false);
    testling.cache("host", record("later"), false);

    // The exception passes through the cache and out of serve(). The callback that threw is used
    // up, or the answer to j1 would throw again; the one after it is still waiting.
    EXPECT_THROW(serve(answer("j0", "host", "<query xmlns='" + infoNS + "'/>")), int);
    EXPECT_EQ(Strings{"cached host"}, takeEvents());

    serve(answer("j1", "host", "<query xmlns='" + infoNS + "'/>"));
    EXPECT_EQ((Strings{"cached host", "later host"}), takeEvents());
}

// Callbacks write to the session's own log and not to a separate list, so the test can check how
// they interleave with the traffic.
class DiscoDBTranscript : public test::SessionTranscript {
protected:
    DiscoDB::Callback record(const std::string& label) {
        return [this, label](const DiscoDB::Item* item) { log.push_back(label + " " + item->getJID()); };
    }
};

TEST_P(DiscoDBTranscript, ItemsThenInformationThenBrowseAfterLogin) {
    logIn();
    DiscoDB& discoDB = testling.discoDB();
    discoDB.sigItemCached.connect([this](const DiscoDB::Item* item) { log.push_back("cached " + item->getJID()); });
    // The answers can be written in advance because the login is expected to use up j0 to j2,
    // which makes j3 the id of the first discovery request.
    const std::string items = "<iq from='host' id='j3' type='result'><query xmlns='" + itemsNS +
                              "'><item jid='gw.host' name='Gateway'/></query></iq>";
    const std::string info = "<iq from='host' id='j4' type='result'><query xmlns='" + infoNS +
                             "'><identity category='server' type='im'/></query></iq>";
    const std::string refusal = "<iq from='gw.host' id='j5' type='error'><query xmlns='" + infoNS +
                                "'/><error code='501'>Not Implemented</error></iq>";
    const std::string browse = "<iq id='j6' to='gw.host' type='get'><item xmlns='jabber:iq:browse'/></iq>";
    const std::string browsed =
        "<iq from='gw.host' id='j6' type='result'><service jid='gw.host' "
        "xmlns='jabber:iq:browse'><ns>jabber:iq:register</ns></service></iq>";

    discoDB.cache("host", record("server"), true);
    serve(items);
    serve(info);
    discoDB.cache("gw.host", record("gateway"), false);
    serve(refusal);
    serve(browsed);

    // A received iq is logged after its handlers have run. That is why the request j4 stands
    // before the items answer that caused it, and "server host" before the information answer.
    EXPECT_EQ((Strings{"out " + itemsRequest("j3", "host"), "out " + infoRequest("j4", "host"), "iq " + items,
                       "cached host", "server host", "iq " + info, "out " + infoRequest("j5", "gw.host"),
                       "packet " + browse, "out " + browse, "iq " + refusal, "cached gw.host", "gateway gw.host"}),
              take());
    // The child from the items answer stays in host's list with its name, while lookup of gw.host
    // now gives the browsed item.
    EXPECT_EQ(Strings{"gw.host=Gateway"}, children(discoDB["host"]));
    EXPECT_EQ(Strings{"jabber:iq:register"}, features(discoDB["gw.host"]));
}

// The same exchange runs once for each size and has to produce an identical log each time.
INSTANTIATE_TEST_SUITE_P(Pieces, DiscoDBTranscript, ::testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{7}),
                         test::PieceSizeName());

}  // namespace
