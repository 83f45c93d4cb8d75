// One process of a client whose stream outlives it (SavedStateTest):
//
//   save FILE PEER PORT logs in through PORT, receives "before the save"
//                       from PEER, sends "at the save", loses the connection,
//                       writes the resumption state to FILE and exits
//   restore FILE PEER COUNT
//                       reads the state from FILE, resumes the stream,
//                       receives COUNT messages and "last" from PEER, sends
//                       "after the restore" to PEER and logs out
//
// It prints what it saw as lines ("outcome: resumed", "received: BODY",
// "logins: N") and exits with 0, or with 1 and a line on standard error.

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include <corvane/StreamManagement.h>

#include "support/Server.h"
#include "support/Traveller.h"

namespace {

using corvane::StreamManagement;
using interop::Traveller;
using std::chrono::seconds;

int failure(const std::string& what) {
    std::cerr << "saved stream process: " << what << std::endl;
    return 1;
}

const char* nameOf(StreamManagement::Outcome outcome) {
    switch (outcome) {
        case StreamManagement::Outcome::Enabled:
            return "enabled";
        case StreamManagement::Outcome::Resumed:
            return "resumed";
        case StreamManagement::Outcome::ResumeFailed:
            return "resume-failed";
        case StreamManagement::Outcome::Refused:
            return "refused";
    }
    return "?";
}

int save(const std::string& file, const std::string& peer, const std::string& port) {
    Traveller alice("alice", "saved", port);
    alice.stayDown();
    alice.start();
    if (!Traveller::travel(
            {&alice}, [&] { return !alice.outcomes.empty(); }, seconds(20)))
        return failure("no stream management");
    if (!alice.session.getStreamManagementState().canResume()) return failure("the stream cannot be resumed");
    // The peer answers this with "before the save".
    alice.send(peer, "from the first process");
    if (!Traveller::travel(
            {&alice}, [&] { return alice.arrived("before the save") > 0; }, seconds(20)))
        return failure("nothing arrived before the save");
    // Gone with the connection before the server could acknowledge it (the
    // test's relay keeps it from the server).
    alice.send(peer, "at the save");
    alice.connection.transportClosed("the process ends");
    const StreamManagement::State& state = alice.session.getStreamManagementState();
    if (!state.canResume()) return failure("the lost stream is not kept for resumption");
    std::ofstream(file) << state.save();
    std::cout << "saved: " << state.unacknowledged.size() << " unacknowledged" << std::endl;
    // The socket closes with the process, without a stream end.
    return 0;
}

int restore(const std::string& file, const std::string& peer, int count) {
    std::ifstream in(file);
    const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    StreamManagement::State state;
    if (!state.restore(saved)) return failure("the saved state does not read back");
    Traveller alice("alice", "saved", interop::server().port);
    alice.stayDown();
    if (!alice.session.setStreamManagementState(state)) return failure("the session refused the state");
    alice.start();
    if (!Traveller::travel(
            {&alice}, [&] { return !alice.outcomes.empty() || alice.connection.isEnded(); }, seconds(20)))
        return failure("no answer to the resumption");
    for (StreamManagement::Outcome outcome : alice.outcomes) std::cout << "outcome: " << nameOf(outcome) << std::endl;
    if (!alice.has(StreamManagement::Outcome::Resumed)) return 0;
    const auto bodyOf = [](int number) { return "meanwhile " + std::to_string(number); };
    Traveller::travel(
        {&alice}, [&] { return alice.arrived("last") > 0; }, seconds(20));
    for (int number = 0; number < count; ++number)
        std::cout << "received: " << bodyOf(number) << " " << alice.arrived(bodyOf(number)) << std::endl;
    std::cout << "received: last " << alice.arrived("last") << std::endl;
    std::cout << "received: before the save " << alice.arrived("before the save") << std::endl;
    std::cout << "logins: " << alice.logins << std::endl;
    alice.send(peer, "after the restore");
    alice.logout();
    Traveller::travel(
        {&alice}, [&] { return alice.loggedOut(); }, seconds(5));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "save" && argc == 5) return save(argv[2], argv[3], argv[4]);
        if (mode == "restore" && argc == 5) return restore(argv[2], argv[3], std::stoi(argv[4]));
        return failure("usage: save FILE PEER PORT | restore FILE PEER COUNT");
    } catch (const std::exception& error) {
        return failure(error.what());
    }
}
