#pragma once

#include <cstddef>
#include <string>

#include "Scenario.h"

namespace bench {

// Bytes in use on the heap, from glibc's own books (expat's blocks, and the
// large ones glibc maps on their own, included).
std::size_t heapInUse();

// Pushes megabytes of stanzas through each memory target (or the one named
// only) and prints the resident size along the way.
void runMemory(const Context& context, const std::string& only, double megabytes);

// Prints the heap that one idle logged-in session with a 200-contact roster
// keeps, and the peak resident size of the process holding sessions of them.
void runFootprint(const GeneratedStream& stream, long sessions);

// Prints the heap the presence store keeps per ordinary presence, and at its
// budget under a flood of large presences from strangers.
void runStoreFootprint(const GeneratedStream& stream);

// Prints the heap that stream management's queue of that many
// unacknowledged chat messages takes, and its bound at the default limits.
void runUnackedQueue(long stanzas);

// Prints what the TLS layer costs, over sessions connections in one process,
// on the system's trust store and on a CA file: the store's load, the CPU to
// start a connection, the heap an idle verified connection keeps.
void runTlsFootprint(long sessions);

}  // namespace bench
