#include <vastel/CaseInsensitiveCmp.h>

#include <algorithm>

namespace vastel {

namespace {

// Not std::tolower: the mapping must not follow the locale.
unsigned char lowerAscii(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

}  // namespace

bool CaseInsensitiveCmp::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lowerAscii(x) < lowerAscii(y); });
}

}  // namespace vastel
