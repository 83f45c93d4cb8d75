#pragma once

#include <string>

namespace example {

// The secret named by the environment variable, which is then removed from
// the environment so that no child process inherits it; without the
// variable, asks for it on the terminal with echo off.  Throws
// std::runtime_error when there is neither.
std::string readSecret(const char* variable, const char* prompt);

}  // namespace example
