#pragma once

#include <cstddef>
#include <string>

#include <orlix/Node.h>

namespace orlix {

/// A text node. The text is always held in plain (unescaped) form.
class CORVANE_API CDATA : public Node {
public:
    /// Takes len bytes at data (no terminating NUL needed); with escaped set
    /// the five predefined entity references are replaced (orlix::unescape).
    CDATA(const char* data, std::size_t len, bool escaped);
    /// A copy of the text.
    CDATA(const CDATA&) = default;
    /// Copies the other node's text.
    CDATA& operator=(const CDATA&) = default;

    /// Replaces the text, unescaping it when escaped is set.
    void setText(const char* data, std::size_t len, bool escaped);
    /// Appends to the text, unescaping the new bytes when escaped is set.
    void appendText(const char* data, std::size_t len, bool escaped);
    /// The plain text; "" for an empty node.
    const std::string& getText() const { return text; }

    /// The escaped text.
    std::string toString() const override;
    void accumulate(XMLAccumulator& acc) const override;

private:
    std::string text;
};

}  // namespace orlix
