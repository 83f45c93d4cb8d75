/*
 * Runs expat over the same pieces with two sets of callbacks, one that only counts and one that
 * builds Node trees, and writes such trees back as XML. Each parse function makes its own Parser
 * for one pass and reads the result from it. The callbacks get that Parser back as expat's user
 * data and share its depth counter; the tree callbacks also share the stack of open elements.
 * Depth 1 is the inside of the stream root, where the top-level elements sit.
 */
#include "Floor.h"

#include <stdexcept>

#include <expat.h>

namespace bench::floor {

// A node owns its children, so deleting a top-level element frees its whole tree.
Node::~Node() {
    for (Node* child : children) delete child;
}

namespace {

struct Parser {
    explicit Parser(bool buildTrees) {
        parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, this);
        if (buildTrees) {
            XML_SetElementHandler(parser, &Parser::start, &Parser::end);
            XML_SetCharacterDataHandler(parser, &Parser::text);
        } else {
            XML_SetElementHandler(parser, &Parser::startNoOp, &Parser::endNoOp);
            XML_SetCharacterDataHandler(parser, &Parser::textNoOp);
        }
    }
    // A stream that stops early leaves elements open. Deleting the bottom of the stack frees them
    // all, because start has already linked each nested element into its parent.
    ~Parser() {
        for (Node* tree : kept) delete tree;
        if (!open.empty()) delete open.front();
        XML_ParserFree(parser);
    }

    void run(const std::vector<std::string>& pieces) {
        // The 0 passed to XML_Parse says that more input may follow, so a piece may end inside a
        // tag and the root need not be closed.
        for (const std::string& piece : pieces)
            if (XML_Parse(parser, piece.data(), static_cast<int>(piece.size()), 0) != XML_STATUS_OK)
                throw std::runtime_error(XML_ErrorString(XML_GetErrorCode(parser)));
    }

    static void XMLCALL startNoOp(void* self, const XML_Char*, const XML_Char**) {
        ++static_cast<Parser*>(self)->depth;
    }
    static void XMLCALL endNoOp(void* self, const XML_Char*) {
        auto* parser = static_cast<Parser*>(self);
        // With an element a holding b inside the root, depth runs 1, 2, 3, 2, 1; only the end of a
        // brings it back to 1, so one element is counted.
        if (--parser->depth == 1) ++parser->elements;
    }
    static void XMLCALL textNoOp(void*, const XML_Char*, int) {}

    static void XMLCALL start(void* self, const XML_Char* name, const XML_Char** attribs) {
        auto* parser = static_cast<Parser*>(self);
        if (parser->depth++ == 0) return;  // the stream root
        auto* node = new Node;
        node->name = name;
        for (const XML_Char** a = attribs; a[0]; a += 2) node->attribs.emplace(a[0], a[1]);
        if (!parser->open.empty()) parser->open.back()->children.push_back(node);
        parser->open.push_back(node);
    }
    static void XMLCALL end(void* self, const XML_Char*) {
        auto* parser = static_cast<Parser*>(self);
        if (--parser->depth == 0) return;
        Node* node = parser->open.back();
        parser->open.pop_back();
        // An empty stack means a top-level element has closed. A nested one belongs to its parent
        // by now and must not be freed here.
        if (parser->open.empty()) {
            ++parser->elements;
            if (parser->keep)
                parser->kept.push_back(node);
            else
                delete node;
        }
    }
    static void XMLCALL text(void* self, const XML_Char* data, int len) {
        auto* parser = static_cast<Parser*>(self);
        if (parser->open.empty()) return;
        Node* element = parser->open.back();
        // Text is joined only to a text node that is the last child; after a child element a new
        // node starts, which keeps mixed content in order.
        if (element->children.empty() || !element->children.back()->isText) {
            auto* node = new Node;
            node->isText = true;
            element->children.push_back(node);
        }
        element->children.back()->text.append(data, static_cast<std::size_t>(len));
    }

    XML_Parser parser;
    std::vector<Node*> open;
    std::vector<Node*> kept;
    bool keep = false;
    int depth = 0;
    std::size_t elements = 0;
};

// Copies unescaped stretches whole. For a&b it appends a, then the entity, moves plain to 2, and
// the append after the loop adds b.
void escapeInto(const std::string& text, std::string& out) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity;
        switch (text[i]) {
            case '"':
                entity = "&quot;";
                break;
            case '&':
                entity = "&amp;";
                break;
            case '\'':
                entity = "&apos;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            default:
                continue;
        }
        out.append(text, plain, i - plain);
        out += entity;
        plain = i + 1;
    }
    out.append(text, plain, std::string::npos);
}

}  // namespace

std::size_t parseNoOp(const std::vector<std::string>& pieces) {
    Parser parser(false);
    parser.run(pieces);
    return parser.elements;
}

std::size_t parseTree(const std::vector<std::string>& pieces) {
    Parser parser(true);
    parser.run(pieces);
    return parser.elements;
}

std::vector<Node*> parseTrees(const std::vector<std::string>& pieces) {
    Parser parser(true);
    parser.keep = true;
    parser.run(pieces);
    std::vector<Node*> trees;
    // The swap takes the trees away from the parser, whose destructor would otherwise delete them.
    trees.swap(parser.kept);
    return trees;
}

// Recursion is fine here: the benchmark only serialises its own stanzas.
void serialise(const Node& node, std::string& out) {
    if (node.isText) {
        escapeInto(node.text, out);
        return;
    }
    out += '<';
    out += node.name;
    for (const auto& [name, value] : node.attribs) {
        out += ' ';
        out += name;
        out += "='";
        escapeInto(value, out);
        out += '\'';
    }
    if (node.children.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const Node* child : node.children) serialise(*child, out);
    out += "</";
    out += node.name;
    out += '>';
}

}  // namespace bench::floor
