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

// Indexed by the enumerator values.
const TermKind actionKinds[] = {
    {"settype", true}, {"forward", true}, {"reply", true}, {"offline", false}, {"continue", false}};

const TermKind conditionKinds[] = {
    {"unavailable", false}, {"from", true}, {"resource", true}, {"subject", true},
    {"body", true},         {"show", true}, {"type", true}};

// The row for value; null when value names no row.
template <std::size_t N>
const TermKind* kindOf(const TermKind (&table)[N], int value) {
    if (value < 0 || static_cast<std::size_t>(value) >= N) {
        return nullptr;
    }
    return &table[value];
}

// The index of the row named name; -1 when none is.
template <std::size_t N>
int indexOf(const TermKind (&table)[N], const std::string& name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (name == table[i].name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string writeTerm(const TermKind* kind, const std::string& param) {
    if (kind == nullptr) {
        return std::string();
    }
    std::string text("<");
    text += kind->name;
    if (param.empty()) {
        return text + "/>";
    }
    text += '>';
    text += orlix::escape(param);
    text += "</";
    text += kind->name;
    text += '>';
    return text;
}

}  // namespace

bool Filter::Action::requires_param() const {
    const TermKind* row = kindOf(actionKinds, kind);
    return row != nullptr && row->needsParam;
}

std::string Filter::Action::toXML() const {
    return writeTerm(kindOf(actionKinds, kind), parameter);
}

Filter::Action::Value Filter::Action::translate(const std::string& name) {
    return static_cast<Value>(indexOf(actionKinds, name));
}

bool Filter::Condition::requires_param() const {
    const TermKind* row = kindOf(conditionKinds, kind);
    return row != nullptr && row->needsParam;
}

std::string Filter::Condition::toXML() const {
    return writeTerm(kindOf(conditionKinds, kind), parameter);
}

Filter::Condition::Value Filter::Condition::translate(const std::string& name) {
    return static_cast<Value>(indexOf(conditionKinds, name));
}

Filter::Filter(const std::string& name) : name(name) {}

Filter::Filter(const orlix::Element& rule) : name(rule.getAttrib("name")) {
    if (name.empty()) {
        name = "Default rule";
    }
    for (const orlix::Node* node : rule) {
        if (node->getType() != orlix::Node::ntElement) {
            continue;
        }
        const auto& child = static_cast<const orlix::Element&>(*node);
        // The two name sets are disjoint, so a child is at most one of them.
        const int action = indexOf(actionKinds, child.getName());
        if (action >= 0) {
            actions.emplace_back(static_cast<Action::Value>(action), child.getCDATA());
            continue;
        }
        const int condition = indexOf(conditionKinds, child.getName());
        if (condition >= 0) {
            conditions.emplace_back(static_cast<Condition::Value>(condition), child.getCDATA());
        }
    }
}

std::string Filter::toXML() const {
    std::string text("<rule name='");
    text += orlix::escape(name);
    if (actions.empty() && conditions.empty()) {
        return text + "'/>";
    }
    text += "'>";
    for (const Action& action : actions) {
        text += action.toXML();
    }
    for (const Condition& condition : conditions) {
        text += condition.toXML();
    }
    text += "</rule>";
    return text;
}

}  // namespace corvane
