// Commands on standard input, as a pipe or a file redirected with "<" gives
// them (a file cannot be watched by the loop as a pipe is): the lines are
// read while the client connects, and one that is no command ends the run
// with its number.

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Program.h"
#include "ScriptedServer.h"

namespace examples {
namespace {

struct InputCase {
    const char* name;
    bool fromFile;  // else from a pipe
};

class ClientInput : public ::testing::TestWithParam<InputCase> {};

// The server never answers, so the commands wait for a login that does not
// come; the bad line ends the run all the same.
TEST_P(ClientInput, ABadLineEndsTheRunWithItsNumber) {
    const std::string commands = "roster\nmsg bob@localhost hello\nfrobnicate now\nquit\n";
    ScriptedServer server({});
    const std::vector<std::string> args{"--host",    "127.0.0.1", "--port",         server.port(),
                                        "--timeout", "20",        "alice@localhost"};
    const std::vector<std::string> environment{"CORVANE_PASSWORD=secret"};
    ProgramRun run;
    if (GetParam().fromFile) {
        char path[] = "/tmp/corvane-client-input.XXXXXX";
        const int fd = ::mkstemp(path);
        ASSERT_LE(0, fd);
        ::close(fd);
        std::ofstream(path) << commands;
        run = runProgramFromFile(clientProgram(), args, environment, path);
        ::unlink(path);
    } else {
        run = runProgram(clientProgram(), args, environment, commands);
    }
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_EQ("corvane-client: standard input:3: unknown command 'frobnicate' (try help)", run.firstErrorLine())
        << run.err;
    EXPECT_EQ("", run.out);
}

INSTANTIATE_TEST_SUITE_P(StandardInput, ClientInput,
                         ::testing::Values(InputCase{"Pipe", false}, InputCase{"RegularFile", true}),
                         [](const ::testing::TestParamInfo<InputCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace examples
