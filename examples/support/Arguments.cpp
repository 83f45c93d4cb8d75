#include "Arguments.h"

#include <cstdlib>
#include <iostream>

namespace example {

bool Arguments::next() {
    if (index + 1 >= argc) {
        return false;
    }
    arg = argv[++index];
    return true;
}

std::string Arguments::value() {
    if (index + 1 >= argc) {
        usage(arg + " needs a value");
    }
    return argv[++index];
}

int Arguments::seconds() {
    std::string option = arg;
    int count = std::atoi(value().c_str());
    if (count <= 0) {
        usage(option + " needs a positive number of seconds");
    }
    return count;
}

void Arguments::usage(const std::string& problem) const {
    if (!problem.empty()) {
        std::cerr << program << ": " << problem << "\n";
    }
    std::cerr << usageText;
    std::exit(2);
}

}  // namespace example
