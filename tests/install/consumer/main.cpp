/*
 * Parses one small element, prints it, and exits with 0 only if its text came back unchanged.
 */
#include <corvane/corvane.h>

#include <iostream>
#include <memory>

int main() {
    std::unique_ptr<orlix::Element> e(orlix::ElementStream::parseAtOnce("<a x='1'><b/></a>"));
    std::cout << e->toString() << "\n";
    return e->toString() == "<a x='1'><b/></a>" ? 0 : 1;
}
