// The benchmark's operator new: the one of the standard library, plus a count.
#include "Allocations.h"

#include <cstdlib>
#include <new>

namespace {

std::size_t count = 0;
std::size_t inUse = 0;

void release(void* block) {
    if (!block) return;
    --inUse;
    std::free(block);
}

}  // namespace

namespace bench {

std::size_t allocations() { return count; }

std::size_t blocksInUse() { return inUse; }

}  // namespace bench

void* operator new(std::size_t size) {
    ++count;
    // Zero bytes still give a distinct block, as the standard asks.
    while (true) {
        if (void* block = std::malloc(size ? size : 1)) {
            ++inUse;
            return block;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* block) noexcept { release(block); }

void operator delete(void* block, std::size_t) noexcept { release(block); }
