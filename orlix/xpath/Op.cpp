#include <orlix/xpath/Op.h>

#include <string>

#include <vastel/Diagnostics.h>

namespace orlix {
namespace XPath {

namespace {

// ALL, AND and OR have always been shown as UNKNOWN; readers of the output
// rely on the texts as they are.
const char* displayText(Op::Type type) {
    switch (type) {
        case Op::NODE:
            return "NODE";
        case Op::ATTRIBUTE:
            return "ATTRIBUTE";
        case Op::CONTEXT_CONDITION:
            return "CONTEXT_CONDITION";
        case Op::LITERAL:
            return "LITERAL";
        case Op::POSITION:
            return "POSITION";
        case Op::EQUAL:
            return "EQUAL";
        case Op::NOTEQUAL:
            return "NOTEQUAL";
        case Op::FUNCTION:
            return "FUNCTION";
        default:
            return "UNKNOWN";
    }
}

}  // namespace

Op::Op(Type kind, const std::string& text) : type(kind), value(text) {}

Op::~Op() = default;

std::string Op::getValue() const { return value; }

std::string Op::calcStr(Element*) const { return value; }

const std::string& Op::textAt(Element*, std::string&) const { return value; }

bool Op::isValid(Value*) { return true; }

void Op::setArgs(std::vector<Op*>&) {}

bool Op::isClosed() const { return true; }

void Op::close() {}

void Op::display() const {
    vastel::diagnose("OP: type(" + std::string(displayText(type)) + ") value(" + value + ")",
                     vastel::DiagnosticStream::StandardOutput);
}

}  // namespace XPath
}  // namespace orlix
