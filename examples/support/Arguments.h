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
// program's usage text, and the program exits with status 2.
class Arguments {
public:
    Arguments(int argc, char** argv, const char* program, const char* usageText)
        : argc(argc), argv(argv), program(program), usageText(usageText) {}

    // Moves to the next argument; false after the last one.
    bool next();
    const std::string& current() const { return arg; }
    bool isOption() const { return !arg.empty() && arg[0] == '-'; }
    // The word after the current option, which it takes as its value.
    std::string value();
    // The value as a count of seconds, which must be positive.
    int seconds();
    // Takes the current argument when it is --host, --port, --timeout,
    // --trace or a request for help; false for any other.
    bool connectionOption(ConnectionOptions& options);

    // Prints the problem (none for a plain request for help) and the usage.
    [[noreturn]] void usage(const std::string& problem) const;
    [[noreturn]] void help() const { usage(""); }

private:
    int argc;
    char** argv;
    const char* program;
    const char* usageText;
    int index = 0;
    std::string arg;
};

}  // namespace example
