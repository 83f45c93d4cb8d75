/*
 * Fills and empties the cache's items. Identities are raw pointers the item itself must delete,
 * while children are only listed here and are deleted elsewhere.
 */
#include <corvane/DiscoDB.h>

#include <memory>

namespace corvane {

DiscoDB::Item::Identity::Identity(const orlix::Element& elem)
    : category(elem.getAttrib("category")), type(elem.getAttrib("type")) {}

DiscoDB::Item::Identity::Identity(const std::string& categoryName, const std::string& typeName)
    : category(categoryName), type(typeName) {}

DiscoDB::Item::Item(const std::string& address) : jid(address) {}

DiscoDB::Item::~Item() {
    clearInfo();
    children.clear();
}

void DiscoDB::Item::addIdentity(const orlix::Element& elem) { adopt(std::make_unique<Identity>(elem)); }

void DiscoDB::Item::addIdentity(const std::string& category, const std::string& type) {
    adopt(std::make_unique<Identity>(category, type));
}

void DiscoDB::Item::adopt(std::unique_ptr<Identity> identity) {
    // Ownership is given up only after push_back succeeds, so an exception there still frees the
    // identity.
    identities.push_back(identity.get());
    identity.release();
}

void DiscoDB::Item::clearInfo() {
    for (Identity* identity : identities) delete identity;
    identities.clear();
    features.clear();
}

void DiscoDB::Item::removeChildren(const std::set<const Item*>& victims) {
    // Matching is by address without dereferencing, and a child listed twice loses both entries.
    children.remove_if([&victims](const Item* child) { return victims.count(child) != 0; });
}

}  // namespace corvane
