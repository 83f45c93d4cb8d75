#include "support/CaseName.h"

#include <cctype>

namespace test {

std::string caseName(std::size_t index, const std::string& text) {
    constexpr std::size_t longest = 40;
    std::string name = std::to_string(index);
    bool inWord = false;
    for (char c : text) {
        if (name.size() >= longest) break;
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (!inWord) name += '_';
            inWord = true;
            name += c;
        } else {
            inWord = false;
        }
    }
    return name;
}

}  // namespace test
