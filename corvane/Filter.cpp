#include <corvane/Filter.h>

#include <cstddef>

#include <orlix/XMLAccumulator.h>

namespace corvane {

namespace {

// One row of an action or condition table: the element name and whether the
// element normally carries text.
struct TermKind {
    const char* name;
    bool needsParam;
};

// The rows of the kinds of Term (an action or a condition), indexed by the
// enumerator values.
template <class Term>
struct KindTable;

template <>
struct KindTable<Filter::Action> {
    static constexpr TermKind rows[] = {
        {"settype", true}, {"forward", true}, {"reply", true}, {"offline", false}, {"continue", false}};
};

template <>
struct KindTable<Filter::Condition> {
    static constexpr TermKind rows[] = {{"unavailable", false}, {"from", true}, {"resource", true}, {"subject", true},
                                        {"body", true},         {"show", true}, {"type", true}};
};

// The row for value; null when value names no row.
template <std::size_t N>
const TermKind* kindOf(const TermKind (&table)[N], int value) {
    if (value < 0 || static_cast<std::size_t>(value) >= N) return nullptr;
    return &table[value];
}

// The index of the row named name; -1 when none is.
template <std::size_t N>
int indexOf(const TermKind (&table)[N], const std::string& name) {
    for (std::size_t i = 0; i < N; ++i)
        if (name == table[i].name) return static_cast<int>(i);
    return -1;
}

std::string writeTerm(const TermKind* kind, const std::string& param) {
    if (kind == nullptr) return std::string();
    std::string text("<");
    text += kind->name;
    if (param.empty()) return text + "/>";
    text += '>';
    text += orlix::escape(param);
    text += "</";
    text += kind->name;
    text += '>';
    return text;
}

}  // namespace

template <class Self, class Kinds>
bool Filter::Term<Self, Kinds>::requires_param() const {
    const TermKind* row = kindOf(KindTable<Self>::rows, kind);
    return row != nullptr && row->needsParam;
}

template <class Self, class Kinds>
std::string Filter::Term<Self, Kinds>::toXML() const {
    return writeTerm(kindOf(KindTable<Self>::rows, kind), parameter);
}

template <class Self, class Kinds>
typename Filter::Term<Self, Kinds>::Value Filter::Term<Self, Kinds>::translate(const std::string& name) {
    return static_cast<Value>(indexOf(KindTable<Self>::rows, name));
}

template class Filter::Term<Filter::Action, Filter::ActionKinds>;
template class Filter::Term<Filter::Condition, Filter::ConditionKinds>;

Filter::Filter(const std::string& ruleName) : name(ruleName) {}

Filter::Filter(const orlix::Element& rule) : name(rule.getAttrib("name")) {
    if (name.empty()) name = "Default rule";
    for (const orlix::Node* node : rule) {
        if (node->getType() != orlix::Node::ntElement) continue;
        const auto& child = static_cast<const orlix::Element&>(*node);
        // The two name sets are disjoint, so a child is at most one of them.
        const Action::Value action = Action::translate(child.getName());
        if (action != -1) {
            actions.emplace_back(action, child.getCDATA());
            continue;
        }
        const Condition::Value condition = Condition::translate(child.getName());
        if (condition != -1) conditions.emplace_back(condition, child.getCDATA());
    }
}

std::string Filter::toXML() const {
    std::string text("<rule name='");
    text += orlix::escape(name);
    if (actions.empty() && conditions.empty()) return text + "'/>";
    text += "'>";
    for (const Action& action : actions) text += action.toXML();
    for (const Condition& condition : conditions) text += condition.toXML();
    text += "</rule>";
    return text;
}

}  // namespace corvane
