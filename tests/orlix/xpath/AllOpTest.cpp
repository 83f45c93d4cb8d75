#include <orlix/Element.h>
#include <orlix/xpath/AllOp.h>
#include <orlix/xpath/Value.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

using orlix::Element;
using orlix::XPath::Value;
namespace xp = orlix::XPath;

namespace {

void preorder(Element* e, std::vector<Element*>& out) {
    out.push_back(e);
    for (orlix::Node* child : *e)
        if (child->getType() == orlix::Node::ntElement) preorder(static_cast<Element*>(child), out);
}

// The step by its definition: every start's subtree, in list order, each
// element kept only where it first appears.
Value::Elements expected(const Value::Elements& starts, const std::string& name) {
    std::vector<Element*> walked;
    for (Element* start : starts) preorder(start, walked);
    std::set<Element*> seen;
    Value::Elements result;
    for (Element* e : walked)
        if ((name == "*" || e->getName() == name) && seen.insert(e).second) result.push_back(e);
    return result;
}

std::string describe(const Value::Elements& list, const std::vector<Element*>& numbered) {
    std::string text;
    for (Element* e : list) {
        for (std::size_t i = 0; i < numbered.size(); ++i)
            if (numbered[i] == e) text += std::to_string(i) + " ";
    }
    return text;
}

// Start lists in any order, with starts inside other starts' subtrees,
// ancestors after their descendants and repeated entries; one operator
// object answers them all in turn, as a registered query does.
TEST(AllOp, ListsEachElementOnceWhereWalkingEveryStartFirstReachesIt) {
    std::uint64_t state = 12345;
    auto below = [&state](std::size_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>((state >> 33) % bound);
    };
    xp::AllOp named("a");
    xp::AllOp any("*");
    for (int round = 0; round < 500; ++round) {
        Element root("a", nullptr);
        std::vector<Element*> elements{&root};
        for (std::size_t size = 1 + below(30); elements.size() < size;)
            elements.push_back(elements[below(elements.size())]->addElement(below(2) ? "a" : "b", nullptr));
        std::vector<Element*> numbered;
        preorder(&root, numbered);

        Value::Elements starts;
        for (std::size_t count = 1 + below(6); starts.size() < count;)
            starts.push_back(elements[below(elements.size())]);
        SCOPED_TRACE("round " + std::to_string(round) + ", starts " + describe(starts, numbered));

        for (xp::AllOp* testling : {&named, &any}) {
            Value::Elements want = expected(starts, testling->getValue());
            Value v(starts);
            EXPECT_EQ(!want.empty(), testling->isValid(&v));
            EXPECT_EQ(describe(want.empty() ? starts : want, numbered), describe(v.getList(), numbered));
        }
    }
}

}  // namespace
