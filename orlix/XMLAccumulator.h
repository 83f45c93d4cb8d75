#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include <vastel/Api.h>

namespace orlix {

class Node;

/// Appends XML text to a text it does not own; used by every serialisation.
class CORVANE_API XMLAccumulator {
public:
    /// Appends to out, which must outlive the accumulator.
    explicit XMLAccumulator(std::string& out) : target(out) {}

    /// Appends the node's XML form (through its virtual accumulate).
    void operator()(const Node* node);
    /// Appends " name='value'" with the value escaped.
    void operator()(std::pair<const std::string, std::string> attribute);

    /// The text written to.
    std::string& target;
};

/// The text with the five markup bytes " & ' < > written as entity references;
/// every other byte, multi-byte UTF-8 included, is copied as it is.
CORVANE_API std::string escape(const std::string& s);

/// Appends (append true) or writes (append false) to dest the len bytes at src
/// with the references &amp; &quot; &apos; &lt; &gt; replaced by their
/// characters. Any other reference, numeric ones included, stays as it is.
CORVANE_API void unescape(const char* src, std::size_t len, std::string& dest, bool append);

}  // namespace orlix
