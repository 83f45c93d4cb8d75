#pragma once

// The explicit stack of the tree walks that must not recurse (copy,
// serialisation); internal to the library.

#include <cstddef>
#include <vector>

namespace orlix::detail {

// Stanzas are shallow, so the first levels live inside the stack object
// itself and a typical walk allocates nothing for its stack; deeper levels
// go to the heap.
template <typename Entry>
class WalkStack {
public:
    bool empty() const { return depth == 0; }
    Entry& back() { return depth <= shallow ? inPlace[depth - 1] : deeper.back(); }
    void push(const Entry& entry) {
        if (depth < shallow)
            inPlace[depth] = entry;
        else
            deeper.push_back(entry);
        ++depth;
    }
    void pop() {
        if (depth > shallow) deeper.pop_back();
        --depth;
    }

private:
    static constexpr std::size_t shallow = 8;
    Entry inPlace[shallow];
    std::vector<Entry> deeper;
    std::size_t depth = 0;
};

}  // namespace orlix::detail
