#pragma once

#include <memory>

#include <orlix/Element.h>
#include <orlix/ElementStream.h>

namespace test {

// The root element of a whole inline document, owned by the caller.
inline std::unique_ptr<orlix::Element> parseXML(const char* text) {
    return std::unique_ptr<orlix::Element>(orlix::ElementStream::parseAtOnce(text));
}

}  // namespace test
