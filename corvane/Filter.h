#pragma once

#include <list>
#include <string>

#include <orlix/Element.h>
#include <vastel/Api.h>

namespace corvane {

// One rule of a server-side "jabber:iq:filter" rule list: the conditions a
// message must meet and the actions the server then takes. Read from a
// "rule" element and written back as its XML text; nothing is sent here.
class CORVANE_API Filter {
public:
    // What the server does with a matching message; one child element of a
    // rule.
    class CORVANE_API Action {
    public:
        // The element names, in order: "settype", "forward", "reply",
        // "offline", "continue".
        enum Value : int {
            SetType = 0,
            Forward = 1,
            Reply = 2,
            Offline = 3,
            Continue = 4
        };

        explicit Action(Value value = SetType, const std::string& param = "")
            : kind(value), parameter(param) {}

        Value value() const { return kind; }
        const std::string& param() const { return parameter; }
        Action& operator<<(Value value) { kind = value; return *this; }
        Action& operator<<(const std::string& param) { parameter = param; return *this; }

        // True for the kinds whose element carries text: SetType, Forward,
        // Reply. False for the others and for values outside the enumeration.
        bool requires_param() const;
        // "<name>param</name>" with the parameter escaped, "<name/>" when the
        // parameter is empty, "" for a value outside the enumeration.
        std::string toXML() const;

        // The kind whose element name is exactly name (case-sensitive);
        // Value(-1) for any other text.
        static Value translate(const std::string& name);

    private:
        Value kind;
        std::string parameter;
    };

    // What a message must meet; one child element of a rule.
    class CORVANE_API Condition {
    public:
        // The element names, in order: "unavailable", "from", "resource",
        // "subject", "body", "show", "type".
        enum Value : int {
            Unavailable = 0,
            From = 1,
            Resource = 2,
            Subject = 3,
            Body = 4,
            Show = 5,
            Type = 6
        };

        explicit Condition(Value value = Unavailable, const std::string& param = "")
            : kind(value), parameter(param) {}

        Value value() const { return kind; }
        const std::string& param() const { return parameter; }
        Condition& operator<<(Value value) { kind = value; return *this; }
        Condition& operator<<(const std::string& param) { parameter = param; return *this; }

        // True for every kind but Unavailable (and false for values outside
        // the enumeration).
        bool requires_param() const;
        // As Action::toXML.
        std::string toXML() const;

        // The kind whose element name is exactly name; Value(-1) otherwise.
        static Value translate(const std::string& name);

    private:
        Value kind;
        std::string parameter;
    };

    typedef std::list<Action> ActionList;
    typedef std::list<Condition> ConditionList;

    // No actions, no conditions.
    explicit Filter(const std::string& name);
    Filter(const Filter& other) = default;
    Filter& operator=(const Filter& other) = default;
    // Reads a "rule" element: its "name" attribute ("Default rule" when
    // absent or empty), then every child element whose name is an action or
    // a condition, in document order, with the child's text as parameter.
    // Other children are skipped.
    explicit Filter(const orlix::Element& rule);

    ActionList& Actions() { return actions; }
    ConditionList& Conditions() { return conditions; }
    const std::string& Name() const { return name; }
    void setName(const std::string& newName) { name = newName; }

    // Identity: true only when other is this very object.
    bool operator==(const Filter& other) const { return this == &other; }

    // "<rule name='...'>", the actions, then the conditions, "</rule>";
    // "<rule name='...'/>" when both lists are empty. Actions always come
    // first, whatever order the rule was read in.
    std::string toXML() const;

private:
    ActionList actions;
    ConditionList conditions;
    std::string name;
};

}  // namespace corvane
