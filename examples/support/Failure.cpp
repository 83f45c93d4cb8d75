/*
 * Two fields, written and held, together decide what is printed and whether the program has
 * failed.
 */
#include "Failure.h"

#include <iostream>

namespace example {

void Failure::report(const std::string& reason) {
    if (written) return;
    written = true;
    held.clear();
    std::cerr << program << ": " << reason << std::endl;
}

void Failure::hold(const std::string& reason) {
    if (!happened()) held = reason;
}

void Failure::settle() {
    if (!held.empty()) {
        // A copy, because report() clears held before it prints the reason it was given by
        // reference.
        std::string reason = held;
        report(reason);
    }
}

}  // namespace example
