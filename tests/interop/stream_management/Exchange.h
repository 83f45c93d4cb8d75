#pragma once

#include <string>

#include "support/Traveller.h"

namespace interop {

// Numbered messages from one traveller to another, "alice 17" say, each
// sent while the sender is online and at most a window ahead of what has
// arrived (or was handed back), so that neither the clients' nor the
// server's queues grow without bound.
class Flow {
public:
    Flow(Traveller& from, Traveller& to, int count, int window);

    // Sends what the window allows, up to limit() messages.
    void step();
    // Sends no more than this many in all (count at first).
    void setLimit(int most) { limit = most < count ? most : count; }
    int sent() const { return sentCount; }
    // Every message sent so far arrived at least once.
    bool arrivedAll() const;
    // Every message of the count was sent and either arrived or was handed
    // back to its sender.
    bool accountedFor() const;

    // Sent and not arrived.
    int missing() const;
    // Sent and neither arrived nor handed back.
    int lost() const;
    // Arrivals beyond the first of each message.
    int duplicated() const;
    // Handed back to the sender (whether they arrived or not).
    int handedBack() const;

    Traveller& from;
    Traveller& to;
    const int count;

private:
    std::string body(int number) const;
    bool wasHandedBack(int number) const;

    const int window;
    int limit;
    int sentCount = 0;
    // The first message sent that has neither arrived nor been handed back.
    int firstOpen = 0;
};

}  // namespace interop
