#pragma once

#include <string>
#include <vector>

#include <orlix/xpath/Op.h>
#include <orlix/xpath/Value.h>

namespace orlix {
namespace XPath {

/// A function call "name(arguments)". Evaluation knows "text", "name", "not"
/// (one argument) and "starts-with" (two); any other name fails after a line
/// on the standard error stream.
class CORVANE_API FunctionOp : public Op {
public:
    /// The arguments in the order written; owned by the operator.
    typedef std::vector<Op*> Args;

    /// A call of the function name, with no arguments yet.
    explicit FunctionOp(const std::string& name);
    FunctionOp(const FunctionOp&) = delete;
    FunctionOp& operator=(const FunctionOp&) = delete;
    /// Deletes every argument.
    ~FunctionOp() override;

    /// Takes ownership of arg and appends it.
    void addArg(Op* arg);
    /// The arguments in the order written; empty for none.
    const Args& getArgs() const { return args; }

    /// "text" and "name": value_text and value_name; any other name writes
    /// "Unknown internal value function funtion_<name>_value()" to the
    /// standard error stream and gives "".
    std::string calcStr(Element* e) const override;
    /// "text" and "name": e's text or name in place; any other name as
    /// calcStr, in buffer.
    const std::string& textAt(Element* e, std::string& buffer) const override;
    bool isValid(Value* v) override;

    /// The value list becomes the text of each element of the list; fails
    /// on an empty list.
    bool function_text(Value* v);
    /// The value list becomes the name of each element of the list; fails
    /// on an empty list.
    bool function_name(Value* v);
    /// Removes each element at which the first argument holds (run on that
    /// element alone, in context). Fails without an argument.
    bool function_not(Value* v);
    /// Keeps each element at which the first argument's text begins with the
    /// second argument's text. Fails with fewer than two arguments.
    bool function_startswith(Value* v);

    /// e's text (its first text child); "" when none.
    std::string value_text(Element* e) const;
    /// e's tag name, prefix included.
    std::string value_name(Element* e) const;

private:
    bool collect(Value* v, std::string (FunctionOp::*read)(Element*) const) const;

    Args args;
    // The value not() runs its argument on, reused from element to element.
    Value scratch;
};

}  // namespace XPath
}  // namespace orlix
