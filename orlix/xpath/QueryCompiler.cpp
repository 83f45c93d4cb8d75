#include <orlix/xpath/detail/QueryCompiler.h>

#include <algorithm>
#include <memory>
#include <string>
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
#include <vastel/Diagnostics.h>
#include <vastel/detail/toInt.h>

namespace orlix {
namespace XPath {

namespace {

typedef std::unique_ptr<Op> OpPtr;

// Compiling, evaluating and destroying a query each recurse once per level of
// nested operators (conditions, calls, operands), so the levels are bounded
// to stay well within an ordinary thread stack, sanitizers included. Real
// queries nest a handful of levels.
constexpr int maxNesting = 1000;

// An operator with the number of operator levels below it.
struct Built {
    Built() = default;
    template <class T>
    Built(std::unique_ptr<T> built, int levels = 0) : op(std::move(built)), nesting(levels) {}

    explicit operator bool() const { return op != nullptr; }

    OpPtr op;
    int nesting = 0;
};

// What a scan finds at the end of the text; no character has this value.
constexpr int endOfText = -1;

bool isDelimiter(char c) {
    switch (c) {
        case '/':
        case '[':
        case ']':
        case '@':
        case '"':
        case '\'':
        case '=':
        case '!':
        case '(':
        case ')':
        case ':':
        case ' ':
        case ',':
            return true;
        default:
            return false;
    }
}

int levelAbove(int nesting) {
    if (nesting >= maxNesting) throw Query::Invalid();
    return nesting + 1;
}

// Takes ownership of both operands only once the new operator exists, so a
// failed allocation leaves them with their unique_ptrs.
template <class T>
Built makeBinary(Built left, Built right) {
    int nesting = levelAbove(std::max(left.nesting, right.nesting));
    OpPtr op(new T(left.op.get(), right.op.get()));
    left.op.release();
    right.op.release();
    return Built(std::move(op), nesting);
}

// One left-to-right pass over the text. The top-level operators double as an
// operand stack: comparisons, "and", "or", function calls and a closing "]"
// take their left operand or their result from its top. Operators are held
// in unique_ptrs until the whole text is read, so a rejected text leaks
// nothing.
class Compiler {
public:
    explicit Compiler(const std::string& query) : text(query), length(query.size()) {}

    std::vector<Built> compile() {
        while (pos < length) push(step(Context::none));
        return std::move(stack);
    }

private:
    enum class Context { none, condition, arguments };

    // Counts the nested reads of step.
    class Level {
    public:
        explicit Level(int& counter) : depth(counter) {
            if (depth >= maxNesting) throw Query::Invalid();
            ++depth;
        }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
        ~Level() { --depth; }

    private:
        int& depth;
    };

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
        vastel::diagnose(diagnostic);
        throw Query::Invalid();
    }

    // Texts like "=x" or "( )" leave an operator without the operand the
    // stack should hold.
    Built pop() {
        if (stack.empty()) throw Query::Invalid();
        Built top = std::move(stack.back());
        stack.pop_back();
        return top;
    }

    void push(Built built) {
        if (built) stack.push_back(std::move(built));
    }

    // Reads one operator and returns it, or nothing. Inside a condition or an
    // argument list it goes on until the closing bracket, pushing every
    // operator it reads.
    Built step(Context context) {
        Level level(depth);
        for (;;) {
            std::size_t start = pos;
            int c = scan();
            if (c == endOfText && context != Context::none) throw Query::Invalid();
            std::size_t delimiter = pos;
            pos = delimiter + 1;

            Built result;
            if (start < delimiter) {
                // A name before the delimiter; the delimiter comes next time.
                pos = start;
                result = std::make_unique<NodeOp>(token(), false);
            } else {
                switch (c) {
                    case '/':
                        result = slash(start == 0);
                        break;
                    case '@':
                        result = std::make_unique<AttributeOp>(token());
                        break;
                    case '\'':
                    case '"':
                        result = literal(static_cast<char>(c));
                        break;
                    case '[':
                        result = bracket(delimiter);
                        break;
                    case ']':
                        if (context != Context::condition) reject("Found ']' but not in context");
                        return pop();
                    case '(':
                        result = call();
                        break;
                    case ')':
                        if (context != Context::arguments) reject("Found ')' but not in context");
                        return Built();
                    case ',':
                        if (context != Context::arguments) reject("Found ',' but not in a function");
                        break;
                    case '=':
                        result = comparison<EqualOp>();
                        break;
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
                        vastel::diagnose("Unhandled \"" + std::string(1, static_cast<char>(c)) + "\"");
                        break;
                }
            }
            if (context == Context::none) return result;
            push(std::move(result));
        }
    }

    // Only a "/" that opens the text makes the root step.
    Built slash(bool atStart) {
        if (pos < length && text[pos] == '/') {
            ++pos;
            std::string name = token();
            if (name.empty()) return Built();
            return std::make_unique<AllOp>(name);
        }
        std::string name = token();
        if (name.empty()) return Built();
        return std::make_unique<NodeOp>(name, atStart);
    }

    Built literal(char quote) {
        std::size_t close = text.find(quote, pos);
        if (close == std::string::npos) throw Query::Invalid();
        Built built = std::make_unique<Op>(Op::LITERAL, text.substr(pos, close - pos));
        pos = close + 1;
        return built;
    }

    // "[n]" when the bracket holds nothing but a number of at least 1 (as
    // atoi reads it, so "[2x]" too), a condition otherwise.
    Built bracket(std::size_t open) {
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
        Built condition = step(Context::condition);
        int nesting = levelAbove(condition.nesting);
        OpPtr op = std::make_unique<ContextOp>(condition.op.get());
        condition.op.release();
        return Built(std::move(op), nesting);
    }

    // The name is the operator on top of the stack; the arguments are what
    // the argument list leaves on the stack above it.
    Built call() {
        std::string name = pop().op->getValue();
        if (name.empty()) reject("No function name specified!\n");
        std::size_t below = stack.size();
        auto function = std::make_unique<FunctionOp>(name);
        step(Context::arguments);
        int argsNesting = 0;
        if (stack.size() > below) {
            for (auto it = stack.begin() + static_cast<long>(below); it != stack.end(); ++it) {
                argsNesting = std::max(argsNesting, it->nesting);
                function->addArg(it->op.get());
                it->op.release();
            }
            stack.resize(below);
        }
        int nesting = levelAbove(argsNesting);
        // Evaluation would have nothing to read for a missing argument.
        std::size_t needed = name == "starts-with" ? 2 : name == "not" ? 1 : 0;
        if (function->getArgs().size() < needed) throw Query::Invalid();
        return Built(std::move(function), nesting);
    }

    // The right operand is the next operator read; the left one is then
    // taken from the stack.
    template <class T>
    Built comparison() {
        Built right;
        while (!right) {
            if (pos >= length) throw Query::Invalid();
            right = step(Context::none);
        }
        Built left = pop();
        return makeBinary<T>(std::move(left), std::move(right));
    }

    // The right operand is read in the same context, so inside a condition
    // it ends the condition: "and" and "or" nest to the right.
    Built junction(bool isAnd, Context context) {
        ++pos;  // the character after the word, normally a space
        Built right = step(context);
        if (!right) {
            if (isAnd) reject("Invalid and operation");
            throw Query::Invalid();
        }
        Built left = pop();
        if (isAnd) return makeBinary<AndOp>(std::move(left), std::move(right));
        return makeBinary<OrOp>(std::move(left), std::move(right));
    }

    const std::string& text;
    const std::size_t length;
    std::size_t pos = 0;
    int depth = 0;
    std::vector<Built> stack;
};

}  // namespace

Query::Ops detail::compile(const std::string& text) {
    std::vector<Built> compiled = Compiler(text).compile();
    // The list nodes are made before any operator leaves its unique_ptr, so
    // nothing can be lost between the two.
    Query::Ops ops(compiled.size());
    auto slot = ops.begin();
    for (Built& built : compiled) *slot++ = built.op.release();
    return ops;
}

}  // namespace XPath
}  // namespace orlix
