#pragma once

#include <list>
#include <string>

#include <orlix/xpath/Op.h>
#include <orlix/xpath/Value.h>
#include <vastel/Api.h>

namespace orlix {

class Element;

namespace XPath {

class AttributeOp;
class NodeOp;

/// A compiled path query, such as "/iq[@type='result']" or
/// "/message[@type='chat']/body".
///
/// Evaluation updates the operators (an attribute step keeps the value it read
/// last), so one query is evaluated by one thread at a time.
///
/// Cost. Evaluation walks the tree a bounded number of times per operator:
/// a descendant step walks each subtree once however the elements it starts
/// from nest, and a condition ("[...]", "or", "not()") that tests many
/// elements answers them all in one walk over their subtrees where its
/// descendant steps decide it (a descendant step alone, as an operand of a
/// comparison, or followed in an "and" by tests or a position of the
/// elements it finds), so that "//query[//item]" on nested queries costs
/// about what "//query//item" costs. A descendant step inside an operand of
/// a comparison that is more than the step ("//a[//b=not(//c)]") is still
/// asked of each element alone, which costs the size of its subtree each
/// time. The results are the same either way.
class CORVANE_API Query {
public:
    /// Thrown by the constructor for a malformed text, after a diagnostic line
    /// (for most causes) on the standard error stream.
    class CORVANE_API Invalid {};

    /// The compiled operators in order; owned by the query.
    typedef std::list<Op*> Ops;

    /// Compiles query. Throws Invalid when the text is malformed, or when it
    /// nests operators (conditions, calls, operands) more than 1000 levels
    /// deep; nothing of the query remains then. Writes a line for each ":"
    /// met, which splits a name but is not an error.
    explicit Query(std::string query);
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    /// Destroys the operators, last first.
    ~Query();

    /// The compiled operators in order; owned by the query.
    const Ops& getOps() const { return ops; }
    /// The text given to the constructor.
    const std::string& getText() const { return text; }
    /// The name the element must have for the query to hold, from the
    /// leading "/name" step ("*" is a name like any other there); null when
    /// the query has no such step. Owned by the query.
    const std::string* getRootName() const;

    /// Runs every operator in order on a new Value holding [root] (not null)
    /// and stops at the first that fails. The returned value is the caller's;
    /// its match flag tells whether the query held, and it holds what the
    /// operators left (on a failure, what the failing one left).
    Value* execute(Element* root);
    /// Whether the query holds for element. The element is only read.
    bool check(const Element& element);

private:
    // The commonest queries: "/name" and "/name/child", each also with a
    // condition [@attr='text'] or [@attr!='text'] after the name. check()
    // answers them from the tree without running the operators.
    struct Shape {
        AttributeOp* attribute = nullptr;      // the condition's attribute step, if any
        const std::string* literal = nullptr;  // and its literal's text
        bool keepEqual = true;                 // "=" rather than "!="
        const NodeOp* child = nullptr;         // the child step, if any
    };

    void learnShape();
    bool checkShape(const Element& element);
    bool run(Value& value, Ops::const_iterator from);

    std::string text;
    Ops ops;
    // The first operator when it is the root step; null otherwise.
    const NodeOp* rootStep = nullptr;
    // Whether the operators have one of the shapes above, and its parts.
    bool shaped = false;
    Shape shape;
    // The value check runs on; kept so that its nodes are reused.
    Value scratch;
};

}  // namespace XPath
}  // namespace orlix
