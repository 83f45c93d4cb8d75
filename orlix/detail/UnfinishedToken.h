#pragma once

// What is known about the token expat has started but not finished at the
// end of the bytes it was given; internal to the library.
//
// expat 2.5 tokenizes such a token again from its first byte on every parse
// call, so handing it a long tag, comment or literal in small pieces costs
// the square of its length. The stream reads the bytes that follow with this
// scanner first: bytes that can neither finish the token nor make it
// malformed need not be handed over yet.

#include <cstddef>

namespace orlix::detail {

class UnfinishedToken {
public:
    // A new token starts with the next byte scanned. inProlog: before the
    // root's start tag, where the tokens of a document type declaration
    // (literals, names, parameter-entity references) can be long too.
    void restart(bool inProlog);
    // Nothing is known any more: every byte may finish the token.
    void forget() { state = State::Unknown; }
    // Whether the bytes after those scanned are still read.
    bool known() const { return state != State::Unknown; }

    // Reads the next bytes of the token and returns how many of them can
    // neither finish it nor make it malformed. When that is fewer than len,
    // the byte at the returned offset may do either, and the token is
    // forgotten.
    std::size_t scan(const char* bytes, std::size_t len);

private:
    enum class State {
        Unknown,
        Start,           // nothing read yet
        Open,            // "<"
        Bang,            // "<!"
        BangDash,        // "<!-"
        Comment,         // inside "<!--"
        CommentDash,     // a "-" inside a comment
        Instruction,     // inside "<?"
        InstructionEnd,  // a "?" inside a processing instruction
        StartTag,        // "<name", outside any attribute value
        AttributeValue,  // inside a quoted attribute value
        EndTag,          // "</"
        Reference,       // "&" or, in the prolog, "%"
        Literal,         // a quoted literal of the prolog
        Name,            // a name of the prolog
        Declaration      // "<!" and the letters of a declaration's keyword
    };

    // The state after byte c, or Unknown when c may finish the token or make
    // it malformed.
    State next(unsigned char c) const;
    State first(unsigned char c) const;

    State state = State::Unknown;
    bool prolog = false;
    unsigned char quote = 0;
};

}  // namespace orlix::detail
