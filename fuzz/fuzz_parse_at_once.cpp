// Parses the input as one whole document and writes the tree out again.
#include <orlix/ElementStream.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        std::unique_ptr<orlix::Element> root(orlix::ElementStream::parseAtOnce(text.c_str()));
        orlix::Element copy(*root);
        if (copy.toString() != root->toString()) __builtin_trap();
    } catch (const orlix::ElementStream::exception::ParserError&) {
    } catch (const orlix::ElementStream::exception::IncompleteParse&) {}
    return 0;
}
