#pragma once

#include <string>
#include <vector>

#include <vastel/Api.h>

namespace orlix {

class Element;

namespace XPath {

class Value;

/// One compiled piece of a path query: a step, a test or an operand. A plain
/// Op of type LITERAL is a quoted literal; every other kind is a subclass.
///
/// Evaluation (isValid) may update the operator, so one operator is used by
/// one thread at a time.
class CORVANE_API Op {
public:
    /// Held as an int: display() has a text for values outside the named ones.
    enum Type : int {
        NODE = 0,               ///< NodeOp
        ALL = 1,                ///< AllOp
        ATTRIBUTE = 2,          ///< AttributeOp
        CONTEXT_CONDITION = 3,  ///< ContextOp
        LITERAL = 4,            ///< plain Op holding a quoted literal
        POSITION = 5,           ///< PositionOp
        EQUAL = 6,              ///< EqualOp
        NOTEQUAL = 7,           ///< NotEqualOp
        AND = 8,                ///< AndOp
        OR = 9,                 ///< OrOp
        FUNCTION = 10           ///< FunctionOp
    };

    /// An operator of that kind; value is its name or literal text.
    Op(Type type, const std::string& value);
    /// Copies type and value only.
    Op(const Op&) = default;
    /// Assigns type and value only.
    Op& operator=(const Op&) = default;
    /// Subclasses delete the operators they own.
    virtual ~Op();

    /// The operator's value: a step's or function's name, a literal's text.
    virtual std::string getValue() const;
    /// The text this operator stands for at element e (e must not be null);
    /// the value itself for a literal.
    virtual std::string calcStr(Element* e) const;
    /// The text calcStr(e) gives, for comparisons that only read it: where the
    /// text is held already (a literal's value, an attribute value, an
    /// element's text or name) a reference to it, otherwise calcStr(e) kept
    /// in buffer. The reference is valid until the tree, the operator or
    /// buffer changes. A subclass that overrides calcStr overrides this too.
    virtual const std::string& textAt(Element* e, std::string& buffer) const;
    /// Tests v and narrows or fills it; whether the operator holds. A literal
    /// always holds and leaves v alone.
    virtual bool isValid(Value* v);
    /// Kept for subclasses that take their arguments at once; nothing here
    /// uses them.
    virtual void setArgs(std::vector<Op*>& args);
    /// True here; kept for subclasses that collect arguments.
    virtual bool isClosed() const;
    /// Does nothing here; kept for subclasses that collect arguments.
    virtual void close();

    /// Writes "OP: type(<type>) value(<value>)" and a newline to the
    /// standard output.
    void display() const;
    /// Whether the operator is of kind t.
    bool isType(Type t) const { return type == t; }

protected:
    /// The kind, fixed at construction.
    Type type;
    /// A step's or function's name, a literal's text; "" for the others
    /// but "and" and "or".
    std::string value;
};

}  // namespace XPath
}  // namespace orlix
