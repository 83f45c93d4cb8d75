#pragma once

// The appending forms of escaping that every serialisation shares; internal
// to the library, so the hot path writes straight into the output text
// instead of building a temporary escaped copy of every value and text.

#include <cstddef>
#include <string>

namespace orlix::detail {

// Appends the len bytes at data to out with the five markup bytes written as
// entity references (the rules of orlix::escape).
void appendEscaped(std::string& out, const char* data, std::size_t len);

inline void appendEscaped(std::string& out, const std::string& text) { appendEscaped(out, text.data(), text.size()); }

// Appends " name='value'" with the value escaped.
inline void appendAttribute(std::string& out, const std::string& name, const std::string& value) {
    out += ' ';
    out += name;
    out += "='";
    appendEscaped(out, value);
    out += '\'';
}

}  // namespace orlix::detail
