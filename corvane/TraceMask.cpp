#include <corvane/TraceMask.h>

#include <corvane/ErrorCondition.h>

#include <algorithm>
#include <cstring>

// A small XML tokenizer that reads one byte at a time, so that a text may end
// anywhere (inside a tag, a name, an attribute value or a credential) and
// the next text goes on from there. It does not check well-formedness: the
// session's parser does that; this one only has to know where markup ends
// and character data begins.

namespace corvane {

namespace {

// How much of a name is kept. Past it the local name and the prefix of a
// name are no longer known, so an element with a longer name is masked
// whole, as a credential might be.
const std::size_t longestName = 256;

const char* const credentialNames[] = {"password", "digest", "hash", "handshake"};
const char* const saslPayloadNames[] = {"auth", "response", "challenge", "success"};
// Its quoted values may hold any markup, which a reference then puts in the
// document.
const char* const entityDeclaration = "!ENTITY";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string localName(const std::string& name) {
    const std::string::size_type colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

template <std::size_t N>
bool isOneOf(const std::string& name, const char* const (&names)[N]) {
    return std::any_of(
        names, names + N, [&](const char* candidate) { return name == candidate; });
}

// The attribute that binds the namespace of an element of that name.
std::string declarationFor(const std::string& name) {
    const std::string::size_type colon = name.find(':');
    return colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
}

}  // namespace

std::string TraceMask::mask(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    hidden = false;
    for (char c : text) {
        switch (state) {
            case State::Content:
                onContent(c, shown);
                break;
            case State::TagName:
                onTagName(c, shown);
                break;
            case State::Tag:
                onTag(c, shown);
                break;
            case State::Special:
                onSpecial(c, shown);
                break;
        }
    }
    return shown;
}

void TraceMask::show(char c, std::string& shown) {
    shown += c;
    hidden = false;
}

void TraceMask::hide(std::string& shown) {
    if (!hidden) shown += "***";
    hidden = true;
}

void TraceMask::onContent(char c, std::string& shown) {
    if (c == '<') {
        show(c, shown);
        startTag();
    } else if (secretDepth > 0) {
        hide(shown);
    } else {
        show(c, shown);
    }
}

void TraceMask::startTag() {
    state = State::TagName;
    tagName.clear();
    tagNameTooLong = false;
    attributeName.clear();
    attributeNameDone = false;
    quote = 0;
    readingDeclaration = false;
    declaresSasl = false;
    emptyElement = false;
}

void TraceMask::onTagName(char c, std::string& shown) {
    show(c, shown);
    if (c == '<') {
        // Markup never holds a bare '<': what came before was no tag.
        startTag();
    } else if (c == '>') {
        endTag();
    } else if (isSpace(c)) {
        state = State::Tag;
    } else if (c == '/' && !tagName.empty()) {
        emptyElement = true;
        state = State::Tag;
    } else if (tagName.size() < longestName) {
        tagName += c;
        if (tagName == "!--")
            startSpecial('-', 2);
        else if (tagName == "![CDATA[")
            startSpecial(']', 2);
        else if (tagName == "?")
            startSpecial('?', 1);
    } else {
        tagNameTooLong = true;
    }
}

void TraceMask::onTag(char c, std::string& shown) {
    if (quote != 0) {
        if (c == quote) {
            show(c, shown);
            quote = 0;
            if (readingDeclaration && declaration.mayRead(ErrorCondition::saslNamespace)) declaresSasl = true;
            readingDeclaration = false;
            attributeName.clear();
            attributeNameDone = false;
        } else if (tagName == entityDeclaration) {
            hide(shown);
        } else {
            show(c, shown);
            if (readingDeclaration) declaration.add(c);
        }
        return;
    }
    show(c, shown);
    if (c == '>') {
        endTag();
        return;
    }
    emptyElement = c == '/';
    if (c == '<') {
        startTag();
    } else if (c == '\'' || c == '"') {
        quote = c;
        readingDeclaration = attributeName == declarationFor(tagName);
        declaration.start(std::strlen(ErrorCondition::saslNamespace));
    } else if (isSpace(c) || c == '=') {
        if (!attributeName.empty()) attributeNameDone = true;
    } else if (c != '/') {
        if (attributeNameDone) {
            attributeName.clear();
            attributeNameDone = false;
        }
        if (attributeName.size() < longestName + std::strlen("xmlns:")) attributeName += c;
    }
}

void TraceMask::endTag() {
    state = State::Content;
    if (tagName.empty() || tagName[0] == '!') return;
    if (tagName[0] == '/') {
        if (secretDepth > 0) --secretDepth;
        return;
    }
    if (emptyElement) return;
    if (secretDepth > 0) {
        ++secretDepth;
        return;
    }
    const std::string name = localName(tagName);
    if (tagNameTooLong || isOneOf(name, credentialNames) || (declaresSasl && isOneOf(name, saslPayloadNames)))
        secretDepth = 1;
}

void TraceMask::startSpecial(char endWith, std::size_t endLength) {
    state = State::Special;
    endChar = endWith;
    endCount = endLength;
    endSeen = 0;
    specialHidden = secretDepth > 0;
}

// Inside a credential, the end characters are held until it is known
// whether they end the section (and are shown) or belong to its content.
void TraceMask::onSpecial(char c, std::string& shown) {
    if (c == '>' && endSeen == endCount) {
        if (specialHidden) shown.append(endCount, endChar);
        show(c, shown);
        state = State::Content;
    } else if (c == endChar) {
        if (!specialHidden)
            show(c, shown);
        else if (endSeen == endCount)
            hide(shown);
        endSeen = std::min(endSeen + 1, endCount);
    } else {
        if (specialHidden)
            hide(shown);
        else
            show(c, shown);
        endSeen = 0;
    }
}

}  // namespace corvane
