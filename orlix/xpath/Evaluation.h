#pragma once

// Pieces of evaluation that several operators share; not installed.

#include <iterator>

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

// Whether test holds for e alone, as a condition sees it: on a value of
// [e] with the context flag set, discarded afterwards.
bool probe(Op& test, Element* e);

// The comparisons "=" (keepEqual) and "!=".
bool compare(Op& left, Op& right, Value& v, bool keepEqual);

}  // namespace detail
}  // namespace XPath
}  // namespace orlix
