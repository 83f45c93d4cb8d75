// Drives the stream-management state machine with a fuzzed run of the
// session's steps and the server's answers, and aborts when a counter or the
// queue of unacknowledged stanzas breaks what it promises:
// - every stanza leaves the queue once, acknowledged or handed back, never
//   both, and never comes back; the queue keeps the order stanzas were sent in;
// - an acknowledgement moves the acknowledged count by what it drops, modulo 2^32;
// - a resumption resends exactly what is left, in order;
// - <a/> answers with the count of stanzas handled while on;
// - the queue stays within its limits; a fault leaves no state behind;
// - the state reads back from its saved text unchanged.
//
// First byte: bit 0 no resumption, bits 1-2 the acknowledgement request count
// (0 to 3), bits 3-5 the queue limit (1 to 8 stanzas), bit 6 a byte limit of
// 200. Then one step per byte (its value modulo the steps below); the server's
// counts are read from the four bytes that follow the step, and a server
// element in text from the bytes up to the next NUL.
#include <corvane/detail/StreamManager.h>
#include <orlix/ElementStream.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "quiet.h"

using corvane::detail::StreamManager;

namespace {

// Names the broken promise's line before aborting.
void check(bool holds, int line = __builtin_LINE()) {
    if (holds) return;
    std::fprintf(stderr, "fuzz_stream_management.cpp:%d: broken\n", line);
    std::abort();
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : at(data), end(data + size) {}
    bool empty() const { return at == end; }
    uint8_t byte() { return at == end ? 0 : *at++; }
    std::uint32_t count() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | byte();
        return value;
    }
    std::string text() {
        const void* nul = std::memchr(at, '\0', static_cast<size_t>(end - at));
        const uint8_t* stop = nul ? static_cast<const uint8_t*>(nul) : end;
        std::string piece(reinterpret_cast<const char*>(at), static_cast<size_t>(stop - at));
        at = nul ? stop + 1 : end;
        return piece;
    }

private:
    const uint8_t* at;
    const uint8_t* end;
};

std::string stanza(unsigned n) { return "<message id='" + std::to_string(n) + "'/>"; }
unsigned numberOf(const std::string& text) { return static_cast<unsigned>(std::stoul(text.substr(13))); }

class Run {
public:
    explicit Run(const StreamManager::Settings& settings) : testling(settings) {}

    void step(Input& in) {
        const StreamManager::State before = testling.state();
        StreamManager::Reaction reaction;
        bool answered = false;
        switch (in.byte() % 14) {
            case 0:
                reaction = testling.enable("user@host/work");
                break;
            case 1:
                if (testling.state().canResume()) testling.resume();
                break;
            case 2:
                reaction = send();
                break;
            case 3:
                if (testling.phase() == StreamManager::Phase::Active ||
                    testling.phase() == StreamManager::Phase::Closing)
                    ++handledWhileOn;
                testling.handled();
                break;
            case 4:
                reaction = server("<a h='" + std::to_string(in.count()) + "' xmlns='urn:xmpp:sm:3'/>");
                break;
            case 5:
                reaction = server("<r xmlns='urn:xmpp:sm:3'/>"), answered = true;
                break;
            case 6:
                reaction =
                    server("<enabled id='s" + std::to_string(in.byte()) + "' resume='true' xmlns='urn:xmpp:sm:3'/>");
                break;
            case 7:
                reaction = server("<resumed h='" + std::to_string(in.count()) + "' previd='s" +
                                  std::to_string(in.byte()) + "' xmlns='urn:xmpp:sm:3'/>");
                break;
            case 8:
                reaction = server("<failed h='" + std::to_string(in.count()) + "' xmlns='urn:xmpp:sm:3'/>");
                break;
            case 9:
                reaction = parsed(in.text());
                break;
            case 10:
                clock += in.byte() * 100;
                reaction = testling.tick(clock);
                break;
            case 11:
                testling.closing();
                break;
            case 12:
                reaction = testling.ended(in.byte() & 1);
                break;
            case 13:
                reaction = restoreSaved();
                break;
        }
        audit(before, reaction, answered);
    }

private:
    StreamManager::Reaction send() {
        const unsigned n = nextStanza++;
        // A lost stream kept for resumption takes the stanza into its queue.
        const bool holding = testling.holds();
        StreamManager::Reaction reaction = testling.sending(stanza(n));
        const bool queued = reaction.fault == StreamManager::Fault::None &&
                            (holding || (testling.phase() != StreamManager::Phase::Off &&
                                         testling.phase() != StreamManager::Phase::Closing));
        if (!queued && reaction.fault == StreamManager::Fault::None) gone.insert(n);  // not managed
        return reaction;
    }

    StreamManager::Reaction server(const std::string& text) { return parsed(text); }

    StreamManager::Reaction parsed(const std::string& text) {
        std::unique_ptr<orlix::Element> element;
        try {
            element.reset(orlix::ElementStream::parseAtOnce(text.c_str()));
        } catch (...) {
            return StreamManager::Reaction();
        }
        if (!element || !StreamManager::concerns(*element)) return StreamManager::Reaction();
        return testling.receive(*element);
    }

    StreamManager::Reaction restoreSaved() {
        const StreamManager::State current = testling.state();
        StreamManager::State copy;
        check(copy.restore(current.save()));
        check(copy.save() == current.save());
        if (testling.phase() != StreamManager::Phase::Off) return StreamManager::Reaction();
        // Taking back its own state hands the old copy back; keep the queue.
        StreamManager::Reaction reaction = testling.adopt(copy);
        check(reaction.handedBack.size() == current.unacknowledged.size());
        return StreamManager::Reaction();
    }

    void audit(const StreamManager::State& before, const StreamManager::Reaction& reaction, bool answered) {
        const StreamManager::State& after = testling.state();
        const StreamManager::Settings& limits = testling.settings();

        // The queue: in sending order, within its limits.
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < after.unacknowledged.size(); ++i) {
            bytes += after.unacknowledged[i].size();
            if (i) check(numberOf(after.unacknowledged[i - 1]) < numberOf(after.unacknowledged[i]));
            check(!gone.count(numberOf(after.unacknowledged[i])));
        }
        check(after.unacknowledged.size() <= limits.maxUnackedStanzas);
        check(bytes <= limits.maxUnackedBytes);

        // Handed back: only what was queued, each once.
        std::set<unsigned> handedBack;
        for (const std::string& text : reaction.handedBack) {
            const unsigned n = numberOf(text);
            check(!gone.count(n));
            check(handedBack.insert(n).second);
            gone.insert(n);
        }

        // What left the queue without being handed back was acknowledged,
        // from its front, and the count moved by as many.
        std::size_t dropped = 0;
        for (std::size_t i = 0; i < before.unacknowledged.size(); ++i) {
            const unsigned n = numberOf(before.unacknowledged[i]);
            const bool kept = !after.unacknowledged.empty() && numberOf(after.unacknowledged.front()) <= n;
            if (kept || handedBack.count(n)) continue;
            check(dropped == i);
            ++dropped;
            gone.insert(n);
        }
        // (A refused resumption may count some first and then drop the state.)
        const bool stateGoesOn =
            reaction.event == StreamManager::Event::None || reaction.event == StreamManager::Event::Resumed;
        if (stateGoesOn && reaction.handedBack.empty() && dropped)
            check(after.acknowledged - before.acknowledged == static_cast<std::uint32_t>(dropped));
        check(after.sent() == after.acknowledged + static_cast<std::uint32_t>(after.unacknowledged.size()));

        if (reaction.event == StreamManager::Event::Resumed) {
            check(reaction.send.size() == (after.unacknowledged.empty() ? 0 : after.unacknowledged.size() + 1));
            for (std::size_t i = 0; i < after.unacknowledged.size(); ++i)
                check(reaction.send[i] == after.unacknowledged[i]);
        }
        if (reaction.event == StreamManager::Event::Enabled || reaction.event == StreamManager::Event::Resumed)
            handledWhileOn = after.handled;
        if (answered && reaction.fault == StreamManager::Fault::None && !reaction.send.empty())
            check(reaction.send.front() == "<a h='" + std::to_string(handledWhileOn) + "' xmlns='urn:xmpp:sm:3'/>");
        if (reaction.fault != StreamManager::Fault::None) {
            check(reaction.event == StreamManager::Event::Faulted);
            check(testling.phase() == StreamManager::Phase::Off);
            check(after.unacknowledged.empty() && !after.canResume());
            if (reaction.fault != StreamManager::Fault::QueueFull)
                check(reaction.send.size() == 1 && reaction.send.front().rfind("<stream:error>", 0) == 0);
        }
        if (testling.phase() == StreamManager::Phase::Active) check(after.handled == handledWhileOn);
    }

    StreamManager testling;
    unsigned nextStanza = 0;
    // Stanzas acknowledged, handed back or sent unmanaged: none may come back.
    std::set<unsigned> gone;
    std::uint32_t handledWhileOn = 0;
    StreamManager::Time clock = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceStandardError();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t options = in.byte();
    StreamManager::Settings settings;
    settings.resumption = !(options & 1);
    settings.ackAfterStanzas = (options >> 1) & 3;
    settings.maxUnackedStanzas = 1 + ((options >> 3) & 7);
    if (options & 0x40) settings.maxUnackedBytes = 200;
    Run run(settings);
    while (!in.empty()) run.step(in);
    return 0;
}
