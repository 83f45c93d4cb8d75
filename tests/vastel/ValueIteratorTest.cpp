/*
 * Checks that the adaptor walks a std::map in key order, exposing just the mapped values, and that
 * a mutable walk writes through to the map. Writes made with the mutable form are read back with
 * the const one, and a copy converted from mutable to const steps independently of its source.
 */
#include <vastel/ValueIterator.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

typedef std::map<std::string, int> Map;
typedef vastel::ValueIterator<Map::iterator, int> Values;
typedef vastel::ValueIterator<Map::const_iterator, const int> ConstValues;

TEST(ValueIterator, EmptyMapGivesEqualEnds) {
    Map map;
    EXPECT_TRUE(Values(map.begin()) == Values(map.end()));
    const Map& constMap = map;
    EXPECT_FALSE(ConstValues(constMap.begin()) != ConstValues(constMap.end()));
}

TEST(ValueIterator, YieldsMappedValuesInKeyOrder) {
    Map map{{"b", 2}, {"c", 3}, {"a", 1}};
    for (Values it(map.begin()); it != Values(map.end()); ++it) *it *= 10;
    const Map& constMap = map;
    std::vector<int> seen(ConstValues(constMap.begin()), ConstValues(constMap.end()));
    EXPECT_EQ((std::vector<int>{10, 20, 30}), seen);
}

TEST(ValueIterator, StepsBothWaysAndConvertsToConst) {
    std::map<int, std::string> map{{1, "one"}, {2, "two"}};
    vastel::ValueIterator<std::map<int, std::string>::iterator, std::string> testling(map.begin());
    // Postfix ++ returns the old position, so the size is that of "one", 3, while testling already
    // stands at key 2.
    EXPECT_EQ(3u, (testling++)->size());
    EXPECT_EQ("two", *testling);
    EXPECT_EQ(2, testling.base()->first);
    vastel::ValueIterator<std::map<int, std::string>::const_iterator, const std::string> readOnly = testling;
    EXPECT_EQ("two", *readOnly--);
    EXPECT_EQ("one", *readOnly);
    EXPECT_EQ("one", *--(++readOnly));
}

}  // namespace
