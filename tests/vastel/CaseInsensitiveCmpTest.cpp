/*
 * Pins down CaseInsensitiveCmp as a strict "less than" that lowers ASCII letters and compares all
 * other bytes by their unsigned value. A table holds hand-picked pairs, and a generated run
 * compares less() with lowersBefore(), a plain bytewise model. The last two tests use it on parts
 * of a text and as the order of a std::map.
 */
#include <vastel/CaseInsensitiveCmp.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

using vastel::CaseInsensitiveCmp;

TEST(CaseInsensitiveCmp, OrdersIgnoringAsciiCase) {
    struct Case {
        const char* a;
        const char* b;
        bool before;
    };
    const CaseInsensitiveCmp testling;
    // Pairs false in both directions, such as "ABC" and "abc", count as equal. "[" is 0x5B,
    // between 'Z' (0x5A) and 'a' (0x61), so it comes before "Z" only if letters are lowered to 'z'
    // (0x7A) rather than raised. The bytes C3 89 and C3 A9 are É and é in UTF-8; they lie outside
    // ASCII, are not folded, and order by 0x89 < 0xA9.
    for (const Case& c :
         {Case{"ABC", "abc", false}, Case{"abc", "ABC", false}, Case{"ab", "ABC", true}, Case{"abc", "abd", true},
          Case{"ABD", "abc", false}, Case{"", "a", true}, Case{"", "", false}, Case{"[", "a", true},
          Case{"[", "Z", true}, Case{"\xc3\x89", "\xc3\xa9", true}, Case{"aBc", "AbD", true}, Case{"AbD", "aBc", false},
          Case{"ABC", "abcd", true}, Case{"abcd", "ABC", false}, Case{"a[", "AZ", true},
          Case{"user1@Host/Home", "USER1@host/home", false},
          // Past the first eight bytes: equal words, words differing in case
          // only, and the first difference in a later word.
          Case{"user1234@host", "user1234@HOST", false}, Case{"user1234@HOST", "user1234@host", false},
          Case{"user1234@hosta", "USER1234@HOSTB", true}, Case{"user1234@hostB", "user1234@hosta", false},
          Case{"abcdefghIjklmnopqr", "abcdefghijklmnopqs", true}, Case{"abcdefghijklmnop", "abcdefghijklmno", false},
          Case{"abcdefghijklmno", "ABCDEFGHIJKLMNOP", true}}) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_EQ(c.before, testling(c.a, c.b));
        EXPECT_EQ(c.before, CaseInsensitiveCmp::less(c.a, c.b));
    }
}

// The order one byte at a time, lowering every byte, against which the
// word-at-a-time comparison is checked.
bool lowersBefore(const std::string& a, const std::string& b) {
    // Takes its text by value, so the caller's strings keep their case.
    auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    // std::string compares bytes as unsigned, so 0xC3 sorts after 'z' even where char is signed.
    return lower(a) < lower(b);
}

// The first difference at every byte of the first three words, with and
// without a difference in case only before it.
TEST(CaseInsensitiveCmp, AgreesWithTheByteOrderWhereverTextsDiffer) {
    // 22 bytes: two full words of eight and a tail of six.
    const std::string base = "user1234@example.net/r";
    // Both ends of the alphabet in both cases, the neighbours of 'A' and 'Z' ('@' and '['), the
    // last ASCII byte, and a byte with the high bit set.
    const char replacements[] = {'a', 'A', 'z', 'Z', '[', '@', '\x7f', '\xc3'};
    for (std::size_t at = 0; at < base.size(); ++at)
        for (char replacement : replacements)
            for (std::size_t caseAt : {std::string::npos, std::size_t{0}, at / 2}) {
                std::string a = base, b = base;
                b[at] = replacement;
                // The change in case must lie before the difference and hit a small letter. For at
                // 20, at / 2 is 10 and the 'x' there becomes 'X'; for at 0 nothing changes.
                if (caseAt != std::string::npos && caseAt < at && a[caseAt] >= 'a' && a[caseAt] <= 'z')
                    a[caseAt] = static_cast<char>(a[caseAt] - 'a' + 'A');
                // The shorter length ends both texts on the changed byte, the longer one lets
                // equal bytes follow it. For at 10 the short texts have 11 bytes, so the
                // difference lies past the first word.
                for (std::size_t length : {at + 1, base.size()}) {
                    const std::string x = a.substr(0, length), y = b.substr(0, length);
                    SCOPED_TRACE(x + " / " + y);
                    // Both directions are checked, since texts that are equal but for case must
                    // give false twice, as when 'A' replaces the 'a' at 11.
                    EXPECT_EQ(lowersBefore(x, y), CaseInsensitiveCmp::less(x, y));
                    EXPECT_EQ(lowersBefore(y, x), CaseInsensitiveCmp::less(y, x));
                }
            }
}

TEST(CaseInsensitiveCmp, OrdersPartsOfTextsAsTheTextsThemselves) {
    const std::string jid = "Joe@Host/Work";
    const std::string_view whole(jid);
    EXPECT_FALSE(CaseInsensitiveCmp::less(whole.substr(0, 8), "joe@host"));
    EXPECT_FALSE(CaseInsensitiveCmp::less("joe@host", whole.substr(0, 8)));
    // The view ends before the "t", though that byte follows in memory. Reading past the end would
    // make the two equal and this false.
    EXPECT_TRUE(CaseInsensitiveCmp::less(whole.substr(0, 7), "joe@host"));
}

TEST(CaseInsensitiveCmp, MapKeysDifferingInCaseAreOne) {
    std::map<std::string, int, CaseInsensitiveCmp> testling;
    testling["Joe@Host"] = 1;
    // Finds the entry made by the line before; std::map then replaces the value but keeps the key
    // as first inserted.
    testling["joe@host"] = 2;
    ASSERT_EQ(1u, testling.size());
    EXPECT_EQ("Joe@Host", testling.begin()->first);
    EXPECT_EQ(2, testling.begin()->second);
}
