// What stream management keeps for stanzas the server has not acknowledged:
// the heap of a resumption state holding N sent chat messages, per stanza
// and above the texts themselves, and that bound at the default limits.
#include <corvane/StreamManagement.h>

#include <cstdio>
#include <string>

#include "Memory.h"

namespace bench {

namespace {

// A chat message as a client sends it, of about 150 bytes.
std::string chatMessage(long n) {
    return "<message id='j" + std::to_string(n) + "' to='contact" + std::to_string(n % 200) +
           "@example.com' type='chat'><body>Message number " + std::to_string(n) +
           " of the run, a line of ordinary length.</body></message>";
}

}  // namespace

void runUnackedQueue(long stanzas) {
    std::size_t textBytes = 0;
    const std::size_t heapBefore = heapInUse();
    {
        corvane::StreamManagement::State state;
        for (long i = 0; i < stanzas; ++i) {
            // As the session's queue keeps them: without spare room.
            std::string text = chatMessage(i);
            text.shrink_to_fit();
            state.unacknowledged.push_back(std::move(text));
            textBytes += state.unacknowledged.back().size();
        }
        const std::size_t heap = heapInUse() - heapBefore;
        const double perStanza = static_cast<double>(heap) / static_cast<double>(stanzas);
        const double overhead = static_cast<double>(heap - textBytes) / static_cast<double>(stanzas);
        std::printf(
            "%ld unacknowledged messages of %.0f bytes: %zu bytes of heap, %.1f per stanza, %.1f above its text\n",
            stanzas, static_cast<double>(textBytes) / static_cast<double>(stanzas), heap, perStanza, overhead);
        const corvane::StreamManagement::Settings defaults;
        std::printf("at the default limits (%zu stanzas, %zu bytes of texts) the queue holds at most %.0f KiB\n",
                    defaults.maxUnackedStanzas, defaults.maxUnackedBytes,
                    (static_cast<double>(defaults.maxUnackedBytes) +
                     overhead * static_cast<double>(defaults.maxUnackedStanzas)) /
                        1024);
    }
}

}  // namespace bench
