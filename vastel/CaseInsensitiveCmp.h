#pragma once

#include <string>
#include <string_view>

#include <vastel/Api.h>

namespace vastel {

/// Orders texts byte by byte with the ASCII capitals mapped onto the small
/// letters (a proper prefix orders first). Texts that differ only in the case
/// of ASCII letters are equivalent, so a map keyed with it treats Joe and joe
/// as one key; other bytes, UTF-8 included, compare as they are.
struct CORVANE_API CaseInsensitiveCmp {
    /// Whether a orders before b.
    bool operator()(const std::string& a, const std::string& b) const;
    /// The same order for parts of texts, which need not be copied out.
    static bool less(std::string_view a, std::string_view b);
};

}  // namespace vastel
