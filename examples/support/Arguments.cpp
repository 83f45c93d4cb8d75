/*
 * Steps index through argv, one word per next() and one more whenever an option takes a value. A
 * bad word ends the program through usage(), which does not return, so callers go on only with
 * checked values.
 */
#include "Arguments.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>

namespace example {

bool Arguments::next() {
    if (index + 1 >= argc) return false;
    arg = argv[++index];
    return true;
}

std::string Arguments::value() {
    if (index + 1 >= argc) usage(arg + " needs a value");
    // arg stays the option's name, so that complaints can still quote it.
    return argv[++index];
}

long Arguments::number(long lowest, long highest, const char* what) {
    std::string option = arg;
    std::string text = value();
    // strtol alone would take " 12", "12abc" and "" as numbers.
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success.
    errno = 0;
    long n = text.empty() || text[0] < '0' || text[0] > '9' ? 0 : std::strtol(text.c_str(), &end, 10);
    // end is still null when the text did not start with a digit, so "-5" is refused without being
    // parsed.
    if (end == nullptr || *end != '\0' || errno == ERANGE || n < lowest || n > highest) {
        usage(option + " needs " + what + " from " + std::to_string(lowest) + " to " + std::to_string(highest) +
              ", not '" + text + "'");
    }
    return n;
}

bool Arguments::connectionOption(ConnectionOptions& options) {
    if (arg == "--host")
        options.host = value();
    else if (arg == "--port")
        options.port = std::to_string(number(1, 65535, "a port number"));
    else if (arg == "--timeout")
        options.timeoutSeconds = static_cast<int>(number(1, 86400, "a number of seconds"));
    else if (arg == "--trace")
        options.trace = true;
    else if (arg == "--help" || arg == "-h")
        help();
    else
        return false;
    return true;
}

void Arguments::usage(const std::string& problem) const {
    std::cerr << program << ": " << problem << "\n" << usageText;
    std::exit(2);
}

void Arguments::help() const {
    std::cout << usageText;
    std::exit(0);
}

}  // namespace example
