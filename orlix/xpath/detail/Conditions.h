#pragma once

// A condition tested on many elements at once; not installed.
//
// A condition is tested on each element alone, and a descendant step in it
// walks that element's subtree. When the elements nest (as after "//query"
// on nested queries) the same subtrees would be walked again for each
// element that holds them, which costs the square of the tree. Where the
// condition's answer for an element follows from what its subtree holds,
// the answers are worked out in one walk over the subtrees instead, each
// element visited once per descendant step of the condition.

#include <vector>

#include <orlix/xpath/Op.h>
#include <orlix/xpath/Value.h>

namespace orlix {
namespace XPath {
namespace detail {

// Whether test holds for each element of list alone (as probe() asks it),
// in list order; the same answers, and the same operators asked, as
// probing the elements one after another.
std::vector<char> probeEach(Op& test, const Value::Elements& list, Value& scratch);

// Removes from list every element for which test, asked as probeEach does,
// fails (with negate: holds); whether any element stayed.
bool keepWhereEach(Op& test, Value::Elements& list, Value& scratch, bool negate = false);
// Removes from list every element for which neither left nor, asked only
// where left fails, right holds; whether any element stayed.
bool keepWhereEither(Op& left, Op& right, Value::Elements& list, Value& scratch);

}  // namespace detail
}  // namespace XPath
}  // namespace orlix
