// Masks the same text whole and cut into pieces, and checks two things.
//
// Every split masks alike: the pieces' masks joined are the whole text's
// mask, once each run of "***" marks is taken as one (each piece of a
// credential shows its own mark).
//
// No credential byte is shown: expat, reading the text as the session's
// parser does, tells which bytes are character data inside a credential
// element (a password, digest, hash or handshake, or a SASL payload whose
// own namespace declaration reads as the SASL namespace). The text with
// each of those bytes changed must mask exactly as the text itself; a
// shown credential byte would show its change. Texts with a document type
// are left out of this check (its entities put text where no byte of the
// input stands), and so are UTF-16 texts, which the mask does not read.
//
// Input: one byte whose low three bits give n (cuts, at most 7), n
// little-endian 16-bit cut positions, then the text.
#include <corvane/TraceMask.h>

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string saslNamespace = "urn:ietf:params:xml:ns:xmpp-sasl";

bool isOneOf(const std::string& name, std::initializer_list<const char*> names) {
    return std::any_of(
        names.begin(), names.end(), [&](const char* candidate) { return name == candidate; });
}

// Finds the bytes of character data inside credential elements.
class Oracle {
public:
    explicit Oracle(const std::string& text) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Oracle::start, &Oracle::end);
        XML_SetCharacterDataHandler(parser, &Oracle::characters);
        XML_SetStartDoctypeDeclHandler(parser, &Oracle::doctype);
        current = parser;
        XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_FALSE);
        XML_ParserFree(parser);
    }

    std::vector<bool> secret;  // per byte of the text
    bool hasDoctype = false;

private:
    static void XMLCALL start(void* self, const XML_Char* name, const XML_Char** attributes) {
        auto& oracle = *static_cast<Oracle*>(self);
        oracle.stack.push_back(!oracle.stack.empty() && oracle.stack.back() ? true : isCredential(name, attributes));
    }
    static void XMLCALL end(void* self, const XML_Char*) { static_cast<Oracle*>(self)->stack.pop_back(); }
    static void XMLCALL characters(void* self, const XML_Char*, int) {
        auto& oracle = *static_cast<Oracle*>(self);
        if (oracle.stack.empty() || !oracle.stack.back()) return;
        const long long at = XML_GetCurrentByteIndex(oracle.current);
        const int count = XML_GetCurrentByteCount(oracle.current);
        if (at < 0) return;
        if (oracle.secret.size() < static_cast<std::size_t>(at + count)) oracle.secret.resize(at + count);
        for (long long i = at; i < at + count; ++i) oracle.secret[i] = true;
    }
    static void XMLCALL doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<Oracle*>(self)->hasDoctype = true;
    }

    static bool isCredential(const std::string& name, const XML_Char** attributes) {
        const std::string::size_type colon = name.rfind(':');
        const std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
        if (isOneOf(local, {"password", "digest", "hash", "handshake"})) return true;
        if (!isOneOf(local, {"auth", "response", "challenge", "success"})) return false;
        const std::string::size_type prefixEnd = name.find(':');
        const std::string declaration = prefixEnd == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, prefixEnd);
        for (const XML_Char** attribute = attributes; *attribute; attribute += 2)
            if (declaration == attribute[0] && saslNamespace == attribute[1]) return true;
        return false;
    }

    XML_Parser current = nullptr;
    std::vector<bool> stack;  // whether each open element is, or is inside, a credential
};

std::string maskWhole(const std::string& text) { return corvane::TraceMask().mask(text); }

std::string maskPieces(const std::string& text, const std::vector<std::size_t>& cuts) {
    corvane::TraceMask mask;
    std::string shown;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        shown += mask.mask(text.substr(from, cut - from));
        from = cut;
    }
    return shown + mask.mask(text.substr(from));
}

std::string oneMarkPerRun(const std::string& shown) {
    std::string out;
    for (std::size_t at = 0; at < shown.size();) {
        if (shown.compare(at, 3, "***") == 0) {
            out += "***";
            while (shown.compare(at, 3, "***") == 0) at += 3;
        } else {
            out += shown[at++];
        }
    }
    return out;
}

bool isUtf16(const std::string& text) {
    if (text.size() < 2) return false;
    const auto first = static_cast<unsigned char>(text[0]), second = static_cast<unsigned char>(text[1]);
    return (first == 0xFE && second == 0xFF) || (first == 0xFF && second == 0xFE) || first == 0 || second == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::size_t n = data[0] & 7;
    if (size < 1 + 2 * n) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1 + 2 * n, size - 1 - 2 * n);
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t cut = data[1 + 2 * i] | (static_cast<std::size_t>(data[2 + 2 * i]) << 8);
        cuts.push_back(text.empty() ? 0 : cut % (text.size() + 1));
    }
    std::sort(cuts.begin(), cuts.end());

    const std::string whole = maskWhole(text);
    if (oneMarkPerRun(maskPieces(text, cuts)) != oneMarkPerRun(whole)) std::abort();

    if (isUtf16(text)) return 0;
    Oracle oracle(text);
    if (oracle.hasDoctype) return 0;
    std::string changed = text;
    bool any = false;
    for (std::size_t i = 0; i < oracle.secret.size() && i < changed.size(); ++i) {
        if (!oracle.secret[i]) continue;
        // A letter that no markup needs and that differs from the byte.
        changed[i] = changed[i] == 'q' ? 'z' : 'q';
        any = true;
    }
    if (any && maskWhole(changed) != whole) std::abort();
    return 0;
}
