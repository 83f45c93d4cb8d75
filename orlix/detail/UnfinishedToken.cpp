#include <orlix/detail/UnfinishedToken.h>

namespace orlix::detail {

namespace {

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// No XML character: expat refuses the token as soon as it meets one.
bool isControl(unsigned char c) { return c < 0x20 && !isSpace(c); }

bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Bytes above 0x7f are taken as name characters: whether the character they
// spell is one only expat can tell, and a wrong guess only delays its error.
bool isNameStart(unsigned char c) { return isLetter(c) || c == '_' || c == ':' || c >= 0x80; }

bool isNameChar(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

bool isQuote(unsigned char c) { return c == '\'' || c == '"'; }

}  // namespace

void UnfinishedToken::restart(bool inProlog) {
    state = State::Start;
    prolog = inProlog;
    quote = 0;
}

std::size_t UnfinishedToken::scan(const char* bytes, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) {
        if (state == State::Unknown) return i;
        const auto c = static_cast<unsigned char>(bytes[i]);
        const State after = next(c);
        // The quote that opens a value or a literal is the one that closes it.
        if (after != state && (after == State::AttributeValue || after == State::Literal)) quote = c;
        state = after;
        if (state == State::Unknown) return i;
    }
    return len;
}

// Only the tokens that can grow long are followed. Every byte that ends one
// of them (">" of a tag, "-->", "?>", ";", the closing quote, the byte after
// a name) leads to Unknown, and so do the bytes expat refuses inside them.
UnfinishedToken::State UnfinishedToken::first(unsigned char c) const {
    if (c == '<') return State::Open;
    if (c == static_cast<unsigned char>(prolog ? '%' : '&')) return State::Reference;
    if (prolog && isQuote(c)) return State::Literal;
    if (prolog && isNameChar(c)) return State::Name;
    return State::Unknown;
}

UnfinishedToken::State UnfinishedToken::next(unsigned char c) const {
    switch (state) {
        case State::Unknown:
            return State::Unknown;
        case State::Start:
            return first(c);
        case State::Open:
            if (c == '!') return State::Bang;
            if (c == '?') return State::Instruction;
            if (c == '/') return State::EndTag;
            return isNameStart(c) ? State::StartTag : State::Unknown;
        case State::Bang:
            if (c == '-') return State::BangDash;
            return prolog && isLetter(c) ? State::Declaration : State::Unknown;
        case State::BangDash:
            return c == '-' ? State::Comment : State::Unknown;
        case State::Comment:
            if (isControl(c)) return State::Unknown;
            return c == '-' ? State::CommentDash : State::Comment;
        case State::CommentDash:
            // "--" either ends the comment or is refused by expat.
            if (isControl(c) || c == '-') return State::Unknown;
            return State::Comment;
        case State::Instruction:
        case State::InstructionEnd:
            if (isControl(c) || (state == State::InstructionEnd && c == '>')) return State::Unknown;
            return c == '?' ? State::InstructionEnd : State::Instruction;
        case State::StartTag:
            if (isControl(c) || c == '>' || c == '<' || c == '&') return State::Unknown;
            return isQuote(c) ? State::AttributeValue : State::StartTag;
        case State::AttributeValue:
            if (isControl(c) || c == '<') return State::Unknown;
            return c == quote ? State::StartTag : State::AttributeValue;
        case State::EndTag:
            return isNameChar(c) || isSpace(c) ? State::EndTag : State::Unknown;
        case State::Reference:
            return isNameChar(c) || c == '#' ? State::Reference : State::Unknown;
        case State::Literal:
            return isControl(c) || c == quote ? State::Unknown : State::Literal;
        case State::Name:
            return isNameChar(c) ? State::Name : State::Unknown;
        case State::Declaration:
            return isLetter(c) ? State::Declaration : State::Unknown;
    }
    return State::Unknown;
}

}  // namespace orlix::detail
