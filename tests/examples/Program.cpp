/*
 * Runs a program as a child process, feeds its standard input from a string or a file, and returns
 * its exit status with all it wrote to standard output and standard error. Both public run
 * functions go through runWith, which prepares arguments and environment, forks, and closes the
 * child's pipe ends in the parent. It then writes the input, collects both outputs to their ends
 * and only then waits for the child, which could otherwise block on a full pipe.
 */
#include "Program.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace examples {

namespace {

// Reads errno when called, so it belongs directly after the call that failed.
std::runtime_error systemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Both ends close on exec, and only the copies made by dup2 survive in the child. Otherwise the
// child would hold the writing end of its own input and never see it end.
struct Pipe {
    Pipe() {
        if (::pipe2(ends, O_CLOEXEC) != 0) throw systemError("pipe");
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int end) {
        if (ends[end] >= 0) {
            ::close(ends[end]);
            // Marks the end as closed, so the destructor does not close a number that may by then
            // belong to another file.
            ends[end] = -1;
        }
    }
    int ends[2] = {-1, -1};
};

// Reads both outputs to their ends at once, so that neither pipe fills up
// while the other is waited for.
void collect(int outFd, std::string& out, int errFd, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* targets[2] = {&out, &err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw systemError("poll");
        }
        for (int i = 0; i < 2; ++i) {
            // A hangup without data also sets revents; the read then returns 0 and retires the
            // entry.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                targets[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll skips negative descriptors, so the other output can still be waited for.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// Standard input is the pipe fed with input, or the file at inputPath when
// one is named.
ProgramRun runWith(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const std::string& input,
                   const std::string& inputPath) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> variables;
    // Settings from the tester's own environment are left out: a CORVANE_PASSWORD set there is
    // dropped, while PATH is kept.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "CORVANE_", 8) != 0) variables.push_back(*entry);
    variables.insert(variables.end(), environment.begin(), environment.end());
    // Built before the fork: the child only calls what is safe there.
    std::vector<char*> argv, envp;
    // The pointers lead into the strings of words and variables, which must not change from here
    // until the exec.
    for (std::string& word : words) argv.push_back(word.data());
    for (std::string& variable : variables) envp.push_back(variable.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    Pipe in, out, err;
    const int inputFile = inputPath.empty() ? -1 : ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (!inputPath.empty() && inputFile < 0) throw systemError("open " + inputPath);
    pid_t child = ::fork();
    if (child < 0) throw systemError("fork");
    if (child == 0) {
        ::setsid();
        ::dup2(inputFile >= 0 ? inputFile : in.ends[0], STDIN_FILENO);
        ::dup2(out.ends[1], STDOUT_FILENO);
        ::dup2(err.ends[1], STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (inputFile >= 0) ::close(inputFile);
    // While the parent held the writing ends of the outputs, collect would never see them end.
    in.closeEnd(0);
    out.closeEnd(1);
    err.closeEnd(1);
    // The inputs are a few lines, far below what a pipe holds.
    if (!input.empty() && ::write(in.ends[1], input.data(), input.size()) < 0) throw systemError("write to " + program);
    in.closeEnd(1);

    ProgramRun run;
    collect(out.ends[0], run.out, err.ends[0], run.err);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) throw systemError("waitpid");
    // An exit with 1 gives 1; death by SIGTERM, signal 15, gives 143, as a shell reports it.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment, const std::string& input) {
    return runWith(program, args, environment, input, "");
}

ProgramRun runProgramFromFile(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& environment, const std::string& inputPath) {
    return runWith(program, args, environment, "", inputPath);
}

const char* clientProgram() { return CORVANE_CLIENT_PROGRAM; }
const char* componentProgram() { return CORVANE_COMPONENT_PROGRAM; }

}  // namespace examples
