/*
 * A logged-in client asks its discovery cache about the server and waits for the callback. The
 * address, features and identities are copied out of the item, then compared, and a second look
 * into the cache must find the same address.
 */
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include <corvane/DiscoDB.h>

#include "support/Peer.h"
#include "support/Server.h"

namespace interop {
namespace {

using corvane::DiscoDB;

TEST(Disco, InfoOfTheServerArrivesThroughTheDiscoveryCache) {
    Client client("alice", "disco");
    client.login();
    ASSERT_TRUE(runUntil({&client}, [&] { return client.rosterReceived; }));

    bool delivered = false;
    std::string jid;
    std::vector<std::string> features;
    std::vector<std::string> identities;
    client.session.discoDB().cache(
        server().host,
        [&](const DiscoDB::Item* item) {
            // Set even for a null item, so that the wait ends and the empty jid fails the
            // comparison instead of the test running into the timeout.
            delivered = true;
            if (item != nullptr) {
                jid = item->getJID();
                features.assign(item->getFeatureList().begin(), item->getFeatureList().end());
                // An identity is flattened to "category/type", so an instant messaging server
                // shows up as "server/im".
                for (const auto* identity : item->getIdentityList())
                    identities.push_back(identity->getCategory() + "/" + identity->getType());
            }
        },
        false);
    ASSERT_TRUE(runUntil({&client}, [&] { return delivered; }));
    EXPECT_EQ(server().host, jid);
    EXPECT_NE(features.end(), std::find(features.begin(), features.end(), "http://jabber.org/protocol/disco#info"));
    EXPECT_NE(identities.end(), std::find(identities.begin(), identities.end(), "server/im"));
    // The answer stays cached under the server's address.
    EXPECT_EQ(server().host, client.session.discoDB()[server().host].getJID());
    client.logout();
}

}  // namespace
}  // namespace interop
