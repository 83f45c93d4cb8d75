#include <corvane/vCard.h>

#include <memory>

#include <orlix/xpath/Query.h>
#include <orlix/xpath/Value.h>

namespace corvane {

vCard::vCard(const orlix::Element& element)
    : card(element), paths{{Given, "/vCard/N/GIVEN"},   {Middle, "/vCard/N/MIDDLE"},   {Family, "/vCard/N/FAMILY"},
                           {FullName, "/vCard/FN"},     {Nickname, "/vCard/NICKNAME"}, {Email, "/vCard/EMAIL"},
                           {Birthday, "/vCard/BDAY"},   {Telephone, "/vCard/TEL"},     {URL, "/vCard/URL"},
                           {Description, "/vCard/DESC"}} {}

vCard::~vCard() = default;

vCard::Entry& vCard::operator[](Field field) {
    auto found = entries.find(field);
    if (found == entries.end()) found = entries.emplace(field, Entry(locate(field))).first;
    return found->second;
}

orlix::Element* vCard::locate(Field field) {
    auto path = paths.find(field);
    // A field outside the table has the empty path, which selects the card.
    orlix::XPath::Query query(path == paths.end() ? std::string() : path->second);
    const std::unique_ptr<orlix::XPath::Value> result(query.execute(&card));
    if (result->check() && !result->getList().empty()) return result->getList().front();
    // Walk the path's steps, creating what is missing. A step naming the
    // current element stays on it, so the leading "vCard" step stays on a
    // card element of that name and descends into (or creates) a "vCard"
    // child of any other.
    orlix::Element* current = &card;
    for (orlix::XPath::Op* op : query.getOps()) {
        if (!op->isType(orlix::XPath::Op::NODE)) continue;
        const std::string name = op->getValue();
        if (name == current->getName()) continue;
        orlix::Element* child = current->findElement(name);
        current = child != nullptr ? child : current->addElement(name, nullptr);
    }
    return current;
}

std::string vCard::toString() {
    for (auto& item : entries) {
        Entry& entry = item.second;
        orlix::Element& element = *entry.element;
        element.erase(element.find("#CDATA", orlix::Node::ntCDATA));
        element.addCDATA(entry.value.data(), static_cast<long>(entry.value.size()), false);
    }
    return card.toString();
}

}  // namespace corvane
