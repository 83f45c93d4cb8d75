#include <orlix/Element.h>
#include <orlix/ElementStream.h>

#include <gtest/gtest.h>

#include <memory>

using orlix::Element;

TEST(Element, SerialisesAttributesInNameOrder) {
    Element testling("iq", nullptr);
    testling.putAttrib("to", "a");
    testling.putAttrib("id", "1");
    testling.putAttrib("type", "get");
    EXPECT_EQ("<iq id='1' to='a' type='get'/>", testling.toString());
}
