#include <corvane/detail/ByteQueue.h>

namespace corvane::detail {

void ByteQueue::append(const char* data, std::size_t len) {
    if (len == 0) return;  // data may be null then
    if (from > 0 && from >= bytes.size() - from) {
        // Each byte is moved at most once for every byte taken before it.
        bytes.erase(0, from);
        from = 0;
    }
    bytes.append(data, len);
}

void ByteQueue::take(std::size_t len) {
    from += len;
    if (from == bytes.size()) clear();
}

void ByteQueue::clear() {
    bytes.clear();
    from = 0;
}

void ByteQueue::trim() {
    if (empty()) std::string().swap(bytes);
}

}  // namespace corvane::detail
