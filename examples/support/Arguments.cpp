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

bool Arguments::connectionOption(ConnectionOptions& options) {
    if (arg == "--host") {
        options.host = value();
    } else if (arg == "--port") {
        options.port = value();
    } else if (arg == "--timeout") {
        options.timeoutSeconds = seconds();
    } else if (arg == "--trace") {
        options.trace = true;
    } else if (arg == "--help" || arg == "-h") {
        help();
    } else {
        return false;
    }
    return true;
}

void Arguments::usage(const std::string& problem) const {
    if (!problem.empty()) {
        std::cerr << program << ": " << problem << "\n";
    }
    std::cerr << usageText;
    std::exit(2);
}

}  // namespace example
