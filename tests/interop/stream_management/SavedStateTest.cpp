// A stream that outlives its process: one process saves the resumption
// state and exits without ending the stream, a new process restores it,
// resumes the stream and receives what was sent to it meanwhile.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Program.h"
#include "support/Relay.h"
#include "support/Server.h"
#include "support/Traveller.h"

namespace interop {
namespace {

using std::chrono::seconds;

constexpr int meanwhile = 5;

// Runs the saved-stream process while bob's connection goes on;
// whileRunning() runs at each turn.
examples::ProgramRun runWhileTravelling(Traveller& bob, const std::vector<std::string>& args,
                                        const std::function<void()>& whileRunning = {}) {
    examples::ProgramRun run;
    std::atomic<bool> ended{false};
    std::thread process([&] {
        run = examples::runProgram(CORVANE_SAVED_STREAM_PROCESS, args);
        ended = true;
    });
    Traveller::travel(
        {&bob}, [&] { return ended.load(); }, seconds(60), whileRunning);
    process.join();
    return run;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(StreamManagementEndToEnd, ARestoredStateResumesTheStreamInAnotherProcess) {
    const std::string file = "/tmp/corvane-saved-stream-" + std::to_string(::getpid());
    Traveller bob("bob", "steady", server().port);
    bob.start();
    ASSERT_TRUE(Traveller::travel(
        {&bob}, [&] { return bob.online(); }, seconds(20)));
    const std::string alice = server().jid("alice") + "/saved";

    // The first process goes through a relay that holds what it sends once
    // it has logged in: the last stanza it sends never reaches the server,
    // so only the saved state can deliver it.
    Relay relay(server().port, Relay::Plan());
    bool answered = false;
    const examples::ProgramRun first = runWhileTravelling(bob, {"save", file, bob.jid(), relay.port()}, [&] {
        if (answered || !bob.arrived("from the first process")) return;
        relay.hold();
        bob.send(alice, "before the save");
        answered = true;
    });
    ASSERT_EQ(0, first.status) << first.err;
    // At least the last stanza.
    EXPECT_EQ(0u, first.firstOutputLine().find("saved: ")) << first.out;
    EXPECT_EQ(std::string::npos, first.firstOutputLine().find("saved: 0 ")) << first.out;

    for (int number = 0; number < meanwhile; ++number) bob.send(alice, "meanwhile " + std::to_string(number));
    bob.send(alice, "last");
    const examples::ProgramRun second =
        runWhileTravelling(bob, {"restore", file, bob.jid(), std::to_string(meanwhile)});
    std::remove(file.c_str());
    ASSERT_EQ(0, second.status) << second.err;

    std::vector<std::string> expected{"outcome: resumed"};
    for (int number = 0; number < meanwhile; ++number)
        expected.push_back("received: meanwhile " + std::to_string(number) + " 1");
    expected.push_back("received: last 1");
    // Handled by the first process: the restored count says so.
    expected.push_back("received: before the save 0");
    // Resumed: no bind, no new login.
    expected.push_back("logins: 0");
    EXPECT_EQ(expected, linesOf(second.out));

    // What the first process sent at the save is sent again from the
    // restored state, and arrives once, before what the second process
    // sent on the resumed stream.
    ASSERT_TRUE(Traveller::travel(
        {&bob}, [&] { return bob.arrived("after the restore") > 0; }, seconds(20)))
        << second.err;
    EXPECT_EQ(1, bob.arrived("from the first process"));
    EXPECT_EQ(1, bob.arrived("at the save"));
    EXPECT_EQ(1, bob.arrived("after the restore"));
    bob.logout();
    Traveller::travel(
        {&bob}, [&] { return bob.loggedOut(); }, seconds(5));
}

}  // namespace
}  // namespace interop
