#pragma once

#include <string>
#include <vector>

namespace examples {

// What one run of a program left behind.
struct ProgramRun {
    int status = -1;  // the exit status; 128 + N after signal N
    std::string out;
    std::string err;

    // The first line of standard output or standard error, without its end.
    std::string firstOutputLine() const { return firstLine(out); }
    std::string firstErrorLine() const { return firstLine(err); }

    static std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
};

// Runs program with args and waits for it to end.  The program runs in a
// session of its own, without a controlling terminal, so that it can never
// stop at a prompt; it inherits this environment without the CORVANE_
// variables, plus the NAME=VALUE entries of environment, and reads input on
// standard input.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {}, const std::string& input = "");
// The same, with standard input read from the file at inputPath, as a shell's
// "< FILE" gives it.
ProgramRun runProgramFromFile(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& environment, const std::string& inputPath);

// The programs under test, as the build placed them.
const char* clientProgram();
const char* componentProgram();

}  // namespace examples
