#pragma once

#include <cstddef>
#include <string>

namespace corvane::detail {

/// Bytes that wait to be taken from the front, in linear time however they
/// are added and taken: taking moves a mark, and the taken part is dropped
/// only once it outweighs what is left. The memory goes back when the queue
/// is trimmed empty, so an idle queue costs nothing.
class ByteQueue {
public:
    void append(const char* data, std::size_t len);
    /// The bytes not yet taken.
    const char* data() const { return bytes.data() + from; }
    std::size_t size() const { return bytes.size() - from; }
    bool empty() const { return from == bytes.size(); }
    /// Takes len bytes (at most size()) from the front.
    void take(std::size_t len);
    void clear();
    /// Gives the memory back when nothing is left.
    void trim();

private:
    std::string bytes;
    std::size_t from = 0;
};

}  // namespace corvane::detail
