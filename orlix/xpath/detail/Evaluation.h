#pragma once

// Pieces of evaluation that several operators share; not installed.

#include <cstddef>
#include <iterator>
#include <list>
#include <string>

#include <orlix/xpath/Op.h>
#include <orlix/xpath/Value.h>

namespace orlix {
namespace XPath {
namespace detail {

// Removes from list, in place and asking in list order, every element for
// which keep is false; whether any element stayed.
template <class Keep>
bool keepIf(Value::Elements& list, Keep keep) {
    for (auto it = list.begin(); it != list.end();) it = keep(*it) ? std::next(it) : list.erase(it);
    return !list.empty();
}

// Builds a result in a list that an operator keeps from one evaluation to
// the next, overwriting the nodes of the earlier result instead of freeing
// them and allocating new ones. The operator swaps the list with the value's
// on success, which hands the value's old nodes back for the next run.
template <class T>
class Refill {
public:
    explicit Refill(std::list<T>& kept) : list(kept), next(kept.begin()) {}
    void add(const T& item) {
        if (next == list.end())
            list.push_back(item);
        else
            *next++ = item;
        ++count;
    }
    // Drops what is left of the earlier result; whether anything was added.
    bool finish() {
        list.erase(next, list.end());
        return count != 0;
    }

private:
    std::list<T>& list;
    typename std::list<T>::iterator next;
    std::size_t count = 0;
};

// Whether a step's name is "*", which every element name matches. Asked once
// per evaluation, so it is an inline test, not a compare() through the
// standard library.
inline bool namesAny(const std::string& name) { return name.size() == 1 && name[0] == '*'; }

// The text of e's first text child, without a copy; "" when it has none.
const std::string& firstText(const Element& e);

// Whether test holds for e alone, as a condition sees it: on scratch made the
// value [e] with the context flag set. Operators read only the element list
// and the context flag of a value, so what scratch gathered in earlier runs
// may stay, and its nodes are reused.
bool probe(Op& test, Element* e, Value& scratch);

// The comparisons "=" (keepEqual) and "!=". The operands run on working, a
// copy of v's element list, so that the comparison only tests.
bool compare(Op& left, Op& right, Value& v, bool keepEqual, Value& working);

}  // namespace detail
}  // namespace XPath
}  // namespace orlix
