#pragma once

#include <string>

namespace example {

// The reason an example program gives up, written once to standard error as
// "PROGRAM: REASON".  Only the first reason is written: what follows from it
// (a broken pipe after the server ended the stream, say) would hide it.
class Failure {
public:
    explicit Failure(const char* programName) : program(programName) {}

    // Writes the reason, unless one was written before; a reason held back
    // is dropped for it.
    void report(const std::string& reason);
    // Keeps back what the connection saw (a write that failed, say) until
    // settle(): the rest of what the server sent in the same read may tell
    // why, and that reason is then written instead.
    void hold(const std::string& reason);
    // Writes the reason held back, unless report() wrote one meanwhile.
    void settle();

    bool happened() const { return written || !held.empty(); }
    // Whether a reason has been written (not only held back).
    bool reported() const { return written; }
    // The program's exit status: 1 after a failure, else 0.
    int status() const { return happened() ? 1 : 0; }

private:
    const char* program;
    bool written = false;
    std::string held;
};

}  // namespace example
