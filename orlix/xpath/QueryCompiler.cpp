#include <orlix/xpath/Query.h>

#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include <orlix/xpath/AllOp.h>
#include <orlix/xpath/AndOp.h>
#include <orlix/xpath/AttributeOp.h>
#include <orlix/xpath/ContextOp.h>
#include <orlix/xpath/EqualOp.h>
#include <orlix/xpath/FunctionOp.h>
#include <orlix/xpath/NodeOp.h>
#include <orlix/xpath/NotEqualOp.h>
#include <orlix/xpath/OrOp.h>
#include <orlix/xpath/PositionOp.h>
#include <vastel/toInt.h>

namespace orlix {
namespace XPath {

namespace {

typedef std::unique_ptr<Op> OpPtr;

// What a scan finds at the end of the text; no character has this value.
constexpr int endOfText = -1;

bool isDelimiter(char c) {
    switch (c) {
        case '/': case '[': case ']': case '@': case '"': case '\'': case '=':
        case '!': case '(': case ')': case ':': case ' ': case ',':
            return true;
        default:
            return false;
    }
}

// Takes ownership of both operands only once the new operator exists, so a
// failed allocation leaves them with their unique_ptrs.
template <class T>
OpPtr makeBinary(OpPtr left, OpPtr right) {
    OpPtr op(new T(left.get(), right.get()));
    left.release();
    right.release();
    return op;
}

// One left-to-right pass over the text. The top-level operators double as an
// operand stack: comparisons, "and", "or", function calls and a closing "]"
// take their left operand or their result from its top. Operators are held
// in unique_ptrs until the whole text is read, so a rejected text leaks
// nothing.
class Compiler {
public:
    explicit Compiler(const std::string& text) : text(text), length(text.size()) {}

    std::vector<OpPtr> compile() {
        while (pos < length)
            if (OpPtr op = step(Context::none)) stack.push_back(std::move(op));
        return std::move(stack);
    }

private:
    enum class Context { none, condition, arguments };

    // Advances to the next delimiter and returns it (staying on it), or
    // endOfText with the position at the length of the text.
    int scan() {
        while (pos < length && !isDelimiter(text[pos])) ++pos;
        if (pos >= length) {
            pos = length;
            return endOfText;
        }
        return static_cast<unsigned char>(text[pos]);
    }

    // The run of characters up to the next delimiter, which is left to be
    // read again.
    std::string token() {
        std::size_t start = pos < length ? pos : length;
        scan();
        return text.substr(start, pos - start);
    }

    [[noreturn]] static void reject(const char* diagnostic) {
        std::cerr << diagnostic << std::endl;
        throw Query::Invalid();
    }

    // Texts like "=x" or "( )" leave an operator without the operand the
    // stack should hold.
    OpPtr pop() {
        if (stack.empty()) throw Query::Invalid();
        OpPtr op = std::move(stack.back());
        stack.pop_back();
        return op;
    }

    void push(OpPtr op) {
        if (op) stack.push_back(std::move(op));
    }

    // Reads one operator and returns it, or nothing. Inside a condition or an
    // argument list it goes on until the closing bracket, pushing every
    // operator it reads.
    OpPtr step(Context context) {
        for (;;) {
            std::size_t start = pos;
            int c = scan();
            if (c == endOfText && context != Context::none) throw Query::Invalid();
            std::size_t delimiter = pos;
            pos = delimiter + 1;

            OpPtr result;
            if (start < delimiter) {
                // A name before the delimiter; the delimiter comes next time.
                pos = start;
                result = std::make_unique<NodeOp>(token(), false);
            } else {
                switch (c) {
                    case '/': result = slash(start == 0); break;
                    case '@': result = std::make_unique<AttributeOp>(token()); break;
                    case '\'':
                    case '"': result = literal(static_cast<char>(c)); break;
                    case '[': result = bracket(delimiter); break;
                    case ']':
                        if (context != Context::condition) reject("Found ']' but not in context");
                        return pop();
                    case '(': result = call(); break;
                    case ')':
                        if (context != Context::arguments) reject("Found ')' but not in context");
                        return nullptr;
                    case ',':
                        if (context != Context::arguments) reject("Found ',' but not in a function");
                        break;
                    case '=': result = comparison<EqualOp>(); break;
                    case '!':
                        if (pos >= length || text[pos] != '=') reject("Badly formed !=");
                        ++pos;
                        result = comparison<NotEqualOp>();
                        break;
                    case ' ': {
                        std::string word = token();
                        if (word == "and" || word == "or") return junction(word == "and", context);
                        break;
                    }
                    case endOfText:
                        // Only operand reads get here, and they reject a missing operand.
                        break;
                    default:
                        std::cerr << "Unhandled \"" << static_cast<char>(c) << "\"" << std::endl;
                        break;
                }
            }
            if (context == Context::none) return result;
            push(std::move(result));
        }
    }

    // Only a "/" that opens the text makes the root step.
    OpPtr slash(bool atStart) {
        if (pos < length && text[pos] == '/') {
            ++pos;
            std::string name = token();
            return name.empty() ? nullptr : std::make_unique<AllOp>(name);
        }
        std::string name = token();
        return name.empty() ? nullptr : std::make_unique<NodeOp>(name, atStart);
    }

    OpPtr literal(char quote) {
        std::size_t close = text.find(quote, pos);
        if (close == std::string::npos) throw Query::Invalid();
        OpPtr op = std::make_unique<Op>(Op::LITERAL, text.substr(pos, close - pos));
        pos = close + 1;
        return op;
    }

    // "[n]" when the bracket holds nothing but a number of at least 1 (as
    // atoi reads it, so "[2x]" too), a condition otherwise.
    OpPtr bracket(std::size_t open) {
        if (scan() == ']') {
            if (pos == open + 1) reject("Nothing in the []");
            pos = open + 1;
            // atoi's reading, clamped so that a long number cannot overflow.
            int n = vastel::toInt(token(), 0);
            if (n >= 1) {
                ++pos;
                return std::make_unique<PositionOp>(n);
            }
        }
        pos = open + 1;
        OpPtr condition = step(Context::condition);
        OpPtr op = std::make_unique<ContextOp>(condition.get());
        condition.release();
        return op;
    }

    // The name is the operator on top of the stack; the arguments are what
    // the argument list leaves on the stack above it.
    OpPtr call() {
        std::string name = pop()->getValue();
        if (name.empty()) reject("No function name specified!\n");
        std::size_t below = stack.size();
        auto function = std::make_unique<FunctionOp>(name);
        step(Context::arguments);
        if (stack.size() > below) {
            for (auto it = stack.begin() + static_cast<long>(below); it != stack.end(); ++it) {
                function->addArg(it->get());
                it->release();
            }
            stack.resize(below);
        }
        // Evaluation would have nothing to read for a missing argument.
        std::size_t needed = name == "starts-with" ? 2 : name == "not" ? 1 : 0;
        if (function->getArgs().size() < needed) throw Query::Invalid();
        return function;
    }

    // The right operand is the next operator read; the left one is then
    // taken from the stack.
    template <class T>
    OpPtr comparison() {
        OpPtr right;
        while (!right) {
            if (pos >= length) throw Query::Invalid();
            right = step(Context::none);
        }
        OpPtr left = pop();
        return makeBinary<T>(std::move(left), std::move(right));
    }

    // The right operand is read in the same context, so inside a condition
    // it ends the condition: "and" and "or" nest to the right.
    OpPtr junction(bool isAnd, Context context) {
        ++pos;  // the character after the word, normally a space
        OpPtr right = step(context);
        if (!right) {
            if (isAnd) reject("Invalid and operation");
            throw Query::Invalid();
        }
        OpPtr left = pop();
        if (isAnd) return makeBinary<AndOp>(std::move(left), std::move(right));
        return makeBinary<OrOp>(std::move(left), std::move(right));
    }

    const std::string& text;
    const std::size_t length;
    std::size_t pos = 0;
    std::vector<OpPtr> stack;
};

}  // namespace

Query::Query(std::string text) : text(std::move(text)) {
    std::vector<OpPtr> compiled = Compiler(this->text).compile();
    // The list nodes are made before any operator leaves its unique_ptr, so
    // nothing can be lost between the two.
    Ops built(compiled.size());
    auto slot = built.begin();
    for (OpPtr& op : compiled) *slot++ = op.release();
    ops.swap(built);
}

}  // namespace XPath
}  // namespace orlix
