#pragma once

#include <iostream>

// Lines the library writes to standard error (compiler diagnostics, the
// destructor's notice) would drown the fuzzer's own output.
inline void silenceStandardError() { std::cerr.rdbuf(nullptr); }
