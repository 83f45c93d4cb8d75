#pragma once

#include <cstddef>

namespace bench {

// How many blocks operator new has handed out since the program started. The
// benchmark replaces the global operator new to count them, so every C++
// allocation is seen, the library's and the standard library's alike; expat
// allocates through malloc and is not counted (it allocates per buffer and
// per new name, not per stanza).
std::size_t allocations();
// How many of them have not been given back yet.
std::size_t blocksInUse();

}  // namespace bench
