#include <orlix/xpath/FunctionOp.h>

#include <string>

#include <orlix/Element.h>
#include <orlix/xpath/detail/Conditions.h>
#include <orlix/xpath/detail/Evaluation.h>
#include <vastel/Diagnostics.h>

namespace orlix {
namespace XPath {

FunctionOp::FunctionOp(const std::string& name) : Op(FUNCTION, name) {}

FunctionOp::~FunctionOp() {
    for (Op* arg : args) delete arg;
}

void FunctionOp::addArg(Op* arg) { args.push_back(arg); }

std::string FunctionOp::calcStr(Element* e) const {
    if (value == "text") return value_text(e);
    if (value == "name") return value_name(e);
    vastel::diagnose("Unknown internal value function funtion_" + value + "_value()");
    return std::string();
}

const std::string& FunctionOp::textAt(Element* e, std::string& buffer) const {
    if (value == "text") return detail::firstText(*e);
    if (value == "name") return e->getName();
    buffer = calcStr(e);
    return buffer;
}

bool FunctionOp::isValid(Value* v) {
    if (value == "text") return function_text(v);
    if (value == "name") return function_name(v);
    if (value == "not") return function_not(v);
    if (value == "starts-with") return function_startswith(v);
    vastel::diagnose("Unknown query function " + value + "()");
    return false;
}

bool FunctionOp::function_text(Value* v) { return collect(v, &FunctionOp::value_text); }

bool FunctionOp::function_name(Value* v) { return collect(v, &FunctionOp::value_name); }

bool FunctionOp::function_not(Value* v) {
    if (args.empty()) return false;
    return detail::keepWhereEach(*args[0], v->getList(), scratch, true);
}

bool FunctionOp::function_startswith(Value* v) {
    if (args.size() < 2) return false;
    const Op& whole = *args[0];
    const Op& prefix = *args[1];
    // One buffer per argument, since both references are in use at once and a shared buffer would
    // let the second text overwrite the first.
    std::string wholeBuffer, prefixBuffer;
    return detail::keepIf(v->getList(), [&](Element* e) {
        const std::string& text = whole.textAt(e, wholeBuffer);
        const std::string& start = prefix.textAt(e, prefixBuffer);
        // Compares at most start.size() characters: "foobar" with "foo" gives 0, the shorter "fo"
        // does not, and an empty prefix matches every text.
        return text.compare(0, start.size(), start) == 0;
    });
}

std::string FunctionOp::value_text(Element* e) const { return e->getCDATA(); }

std::string FunctionOp::value_name(Element* e) const { return e->getName(); }

bool FunctionOp::collect(Value* v, std::string (FunctionOp::*read)(Element*) const) const {
    const Value::Elements& list = v->getList();
    if (list.empty()) return false;
    Value::Values texts;
    // An element without text still adds an entry, so the texts line up with the elements and the
    // call holds for any non-empty list.
    for (Element* e : list) texts.push_back((this->*read)(e));
    v->getValues().swap(texts);
    return true;
}

}  // namespace XPath
}  // namespace orlix
