#pragma once

#include <string>

namespace example {

// What both example programs take to reach a server and watch the traffic.
struct ConnectionOptions {
    std::string host;
    std::string port;
    int timeoutSeconds = 30;
    bool trace = false;
};

// Walks an example program's command line.  Problems are reported with the
// program's usage text on standard error, and the program exits with status
// 2; a request for help prints the usage on standard output and exits with 0.
// Everything is checked here, before the program asks for a secret or
// connects anywhere.
class Arguments {
public:
    Arguments(int argCount, char** argValues, const char* programName, const char* usageMessage)
        : argc(argCount), argv(argValues), program(programName), usageText(usageMessage) {}

    // Moves to the next argument; false after the last one.
    bool next();
    const std::string& current() const { return arg; }
    bool isOption() const { return !arg.empty() && arg[0] == '-'; }
    // The word after the current option, which it takes as its value.
    std::string value();
    // The value as a whole number from lowest to highest; what names it in a
    // complaint is said by what.
    long number(long lowest, long highest, const char* what);
    // Takes the current argument when it is --host, --port, --timeout,
    // --trace or a request for help; false for any other.
    bool connectionOption(ConnectionOptions& options);

    // Prints the problem and the usage, and exits with status 2.
    [[noreturn]] void usage(const std::string& problem) const;
    [[noreturn]] void help() const;

private:
    int argc;
    char** argv;
    const char* program;
    const char* usageText;
    int index = 0;
    std::string arg;
};

}  // namespace example
