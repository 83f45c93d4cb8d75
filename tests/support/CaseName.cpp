#include "support/CaseName.h"

#include <cctype>

namespace test {

std::string caseName(std::size_t index, const std::string& text) {
    constexpr std::size_t longest = 40;
    const std::string number = std::to_string(index);
    std::string name = number;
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
    // A text without letters or digits still says what it is.
    if (name == number) name += text.empty() ? "_empty" : "_punctuation";
    return name;
}

}  // namespace test
