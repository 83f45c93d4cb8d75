/*
 * Tracks messages by number alone: each body is rebuilt from its number, its arrivals are looked
 * up in the receiver and its return in the sender. step() moves the two counters on, and the const
 * methods work from them.
 */
#include "Exchange.h"

#include <algorithm>

namespace interop {

Flow::Flow(Traveller& sender, Traveller& receiver, int messages, int ahead)
    : from(sender), to(receiver), count(messages), window(ahead), limit(messages) {}

std::string Flow::body(int number) const { return from.connection.settings().user + " " + std::to_string(number); }

// With a window of 50 and firstOpen at 10, numbers up to 59 may go out.
void Flow::step() {
    // Arrivals and stanzas handed back only grow, so the first number
    // still open only moves up.
    while (firstOpen < sentCount && (to.arrived(body(firstOpen)) > 0 || wasHandedBack(firstOpen))) ++firstOpen;
    while (from.online() && sentCount < limit && sentCount < firstOpen + window) from.send(to.jid(), body(sentCount++));
}

// Counting is left for when every message is settled (step() saw them).
bool Flow::arrivedAll() const { return firstOpen == sentCount && missing() == 0; }

bool Flow::wasHandedBack(int number) const {
    const std::vector<std::string>& back = from.handedBack();
    return std::find(back.begin(), back.end(), body(number)) != back.end();
}

// Since step() alone moves firstOpen, this turns true only after a step() that follows the last
// arrival or return.
bool Flow::accountedFor() const { return sentCount == count && firstOpen == sentCount && lost() == 0; }

int Flow::missing() const {
    int missed = 0;
    for (int number = 0; number < sentCount; ++number) missed += to.arrived(body(number)) == 0;
    return missed;
}

int Flow::lost() const {
    int missing = 0;
    for (int number = 0; number < sentCount; ++number)
        missing += to.arrived(body(number)) == 0 && !wasHandedBack(number);
    return missing;
}

int Flow::duplicated() const {
    int extra = 0;
    // max() keeps a missing message from cancelling a duplicate: arrivals of 0 and 3 give 2, not
    // 1.
    for (int number = 0; number < sentCount; ++number) extra += std::max(0, to.arrived(body(number)) - 1);
    return extra;
}

int Flow::handedBack() const {
    int back = 0;
    for (int number = 0; number < sentCount; ++number) back += wasHandedBack(number);
    return back;
}

}  // namespace interop
