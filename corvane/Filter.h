#pragma once

#include <list>
#include <string>

#include <orlix/Element.h>
#include <vastel/Api.h>

namespace corvane {

/// One rule of a server-side "jabber:iq:filter" rule list: the conditions a
/// message must meet and the actions the server then takes. Read from a
/// "rule" element and written back as its XML text; nothing is sent here.
class CORVANE_API Filter {
    // The kinds of the two child element families, in table order; the
    // element names are in the comments of Action and Condition.
    struct ActionKinds {
        enum Value : int { SetType = 0, Forward = 1, Reply = 2, Offline = 3, Continue = 4 };
    };
    struct ConditionKinds {
        enum Value : int { Unavailable = 0, From = 1, Resource = 2, Subject = 3, Body = 4, Show = 5, Type = 6 };
    };

public:
    /// The shape that actions and conditions share: a kind from the
    /// enumeration Value that Kinds supplies, and a text parameter (possibly
    /// empty). A plain copyable value.
    template <class Self, class Kinds>
    class CORVANE_API Term : public Kinds {
    public:
        /// The enumeration of the kinds.
        typedef typename Kinds::Value Value;

        /// Both default to the kind of value 0 and "".
        explicit Term(Value value = Value(0), const std::string& param = "") : kind(value), parameter(param) {}

        /// The kind: which element the term is written as.
        Value value() const { return kind; }
        /// The text of the element; "" when it has none.
        const std::string& param() const { return parameter; }
        /// Sets the kind and returns the term, for chained settings.
        Self& operator<<(Value value) {
            kind = value;
            return static_cast<Self&>(*this);
        }
        /// Sets the parameter and returns the term, for chained settings.
        Self& operator<<(const std::string& param) {
            parameter = param;
            return static_cast<Self&>(*this);
        }

        /// True for the kinds whose element carries text; false for the
        /// others and for values outside the enumeration.
        bool requires_param() const;
        /// "<name>param</name>" with the parameter escaped, "<name/>" when the
        /// parameter is empty, "" for a value outside the enumeration.
        std::string toXML() const;

        /// The kind whose element name is exactly name (case-sensitive);
        /// Value(-1) for any other text.
        static Value translate(const std::string& name);

    private:
        Value kind;
        std::string parameter;
    };

    /// What the server does with a matching message; one child element of a
    /// rule. Kinds and element names: SetType "settype", Forward "forward"
    /// and Reply "reply" carry a parameter; Offline "offline" and Continue
    /// "continue" do not. The default kind is SetType.
    class CORVANE_API Action : public Term<Action, ActionKinds> {
    public:
        using Term::Term;
    };

    /// What a message must meet; one child element of a rule. Kinds and
    /// element names: Unavailable "unavailable" (no parameter), From "from",
    /// Resource "resource", Subject "subject", Body "body", Show "show" and
    /// Type "type". The default kind is Unavailable.
    class CORVANE_API Condition : public Term<Condition, ConditionKinds> {
    public:
        using Term::Term;
    };

    /// The actions, in document order.
    typedef std::list<Action> ActionList;
    /// The conditions, in document order.
    typedef std::list<Condition> ConditionList;

    /// A rule named ruleName with no actions and no conditions.
    explicit Filter(const std::string& ruleName);
    /// A copy of name, actions and conditions.
    Filter(const Filter& other) = default;
    /// Copies name, actions and conditions.
    Filter& operator=(const Filter& other) = default;
    /// Reads a "rule" element: its "name" attribute ("Default rule" when
    /// absent or empty), then every child element whose name is an action or
    /// a condition, in document order, with the child's text as parameter.
    /// Other children are skipped.
    explicit Filter(const orlix::Element& rule);

    /// The rule's actions, to read and change in place.
    ActionList& Actions() { return actions; }
    /// The rule's conditions, to read and change in place.
    ConditionList& Conditions() { return conditions; }
    /// The rule's "name" attribute.
    const std::string& Name() const { return name; }
    /// Renames the rule; toXML() writes the new name.
    void setName(const std::string& newName) { name = newName; }

    /// Identity: true only when other is this very object.
    bool operator==(const Filter& other) const { return this == &other; }

    /// "<rule name='...'>", the actions, then the conditions, "</rule>";
    /// "<rule name='...'/>" when both lists are empty. Actions always come
    /// first, whatever order the rule was read in.
    std::string toXML() const;

private:
    ActionList actions;
    ConditionList conditions;
    std::string name;
};

}  // namespace corvane
