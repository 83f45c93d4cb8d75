/*
 * Takes the secret from the environment or else reads one line from /dev/tty, so that redirected
 * standard input and output do not matter. EchoOff keeps echo off for just the span of that read.
 */
#include "Secret.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace example {

namespace {

// Restores the terminal's echo however the prompt ends.
class EchoOff {
public:
    explicit EchoOff(int terminal) : fd(terminal) {
        if (tcgetattr(fd, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // active stays false when the terminal was not changed, and the destructor then
            // restores nothing.
            active = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() {
        if (active) tcsetattr(fd, TCSAFLUSH, &saved);
    }

private:
    int fd;
    termios saved{};
    bool active = false;
};

std::string promptOnTerminal(const char* variable, const char* prompt) {
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(std::string("no terminal to ask for the ") + prompt + "; set " + variable);
    std::string text = std::string(prompt) + ": ";
    (void)!::write(fd, text.data(), text.size());
    std::string secret;
    {
        // Lives only in this block, so that echo is restored while fd is still open.
        EchoOff echoOff(fd);
        char c;
        while (::read(fd, &c, 1) == 1 && c != '\n') secret += c;
    }
    (void)!::write(fd, "\n", 1);
    ::close(fd);
    return secret;
}

}  // namespace

std::string readSecret(const char* variable, const char* prompt) {
    const char* value = std::getenv(variable);
    // A variable set to nothing counts as absent.
    if (value != nullptr && *value != '\0') {
        // Copied first, since value points into the environment entry that unsetenv removes.
        std::string secret = value;
        ::unsetenv(variable);
        return secret;
    }
    return promptOnTerminal(variable, prompt);
}

}  // namespace example
