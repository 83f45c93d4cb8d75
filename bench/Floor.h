#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// The floor every figure is compared with: what any program that reads this
// stream through expat has to pay at least.
namespace bench::floor {

// A minimal tree: an element has a name, an attribute map and children;
// a text node has only its text (pieces that expat splits are joined).
struct Node {
    bool isText = false;
    std::string name;  // element name, empty for text
    std::map<std::string, std::string> attribs;
    std::vector<Node*> children;
    std::string text;

    ~Node();
};

// Parses the pieces with expat and handlers that do nothing; returns the
// number of top-level elements seen.
std::size_t parseNoOp(const std::vector<std::string>& pieces);

// Parses the pieces with expat, building a Node tree per top-level element
// and deleting it when its end tag is read; returns the number of trees.
std::size_t parseTree(const std::vector<std::string>& pieces);

// Parses the pieces and keeps every top-level tree (the caller deletes them).
std::vector<Node*> parseTrees(const std::vector<std::string>& pieces);

// Compact XML of a tree (attributes single-quoted in name order, empty
// elements as "/>", the five predefined entities), appended to out.
void serialise(const Node& node, std::string& out);

}  // namespace bench::floor
