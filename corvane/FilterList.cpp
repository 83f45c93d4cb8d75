/*
 * Converts between a query element and a rule list: the constructor builds a rule from each
 * matching child, and toXML joins the rules' own XML inside one query element.
 */
#include <corvane/FilterList.h>

namespace corvane {

FilterList::FilterList(const orlix::Element& query) {
    if (!query.cmpAttrib("xmlns", "jabber:iq:filter")) return;
    for (const orlix::Node* node : query)
        if (node->getType() == orlix::Node::ntElement && node->getName() == "rule")
            emplace_back(static_cast<const orlix::Element&>(*node));
}

std::string FilterList::toXML() const {
    std::string text("<query xmlns='jabber:iq:filter'");
    if (empty()) return text + "/>";
    text += '>';
    for (const Filter& filter : *this) text += filter.toXML();
    text += "</query>";
    return text;
}

}  // namespace corvane
