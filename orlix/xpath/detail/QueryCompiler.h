#pragma once

#include <string>

#include <orlix/xpath/Query.h>

namespace orlix {
namespace XPath {
namespace detail {

// The operators of the query text, in evaluation order; the caller owns them.
// Throws Query::Invalid (after a diagnostic line on standard error) for a
// malformed text, and then nothing is left allocated.
Query::Ops compile(const std::string& text);

}  // namespace detail
}  // namespace XPath
}  // namespace orlix
