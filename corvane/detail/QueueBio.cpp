/*
 * Lets OpenSSL read and write through memory queues instead of a socket. newQueueBio() ties the
 * caller's queues to a BIO, and the callbacks find them again through its data pointer: reads take
 * from in, writes append to out, and control calls report how much waits in each.
 */
#include <corvane/detail/QueueBio.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace corvane::detail {

namespace {

// Usable only once newQueueBio() has set the data pointer, which happens after createQueue() has
// run.
BioQueues& queuesOf(BIO* bio) { return *static_cast<BioQueues*>(BIO_get_data(bio)); }

int writeQueue(BIO* bio, const char* data, int len) {
    // Drops a retry mark left by an earlier call, so that this result is judged by itself.
    BIO_clear_retry_flags(bio);
    if (len <= 0) return 0;
    try {
        queuesOf(bio).out.append(data, static_cast<std::size_t>(len));
    } catch (const std::bad_alloc&) {
        return -1;  // OpenSSL reports a failed write; nothing unwinds through it
    }
    return len;
}

int readQueue(BIO* bio, char* data, int len) {
    BIO_clear_retry_flags(bio);
    ByteQueue& in = queuesOf(bio).in;
    if (in.empty()) {
        // Not the end of the stream: more bytes may come with the next push.
        BIO_set_retry_read(bio);
        return -1;
    }
    // A negative len becomes 0 before the cast, which would otherwise make it a huge size.
    std::size_t got = std::min(in.size(), static_cast<std::size_t>(std::max(len, 0)));
    std::memcpy(data, in.data(), got);
    in.take(got);
    return static_cast<int>(got);
}

long controlQueue(BIO* bio, int command, long, void*) {
    switch (command) {
        case BIO_CTRL_PENDING:
            return static_cast<long>(queuesOf(bio).in.size());
        case BIO_CTRL_WPENDING:
            return static_cast<long>(queuesOf(bio).out.size());
        // Written bytes are already in out, so a flush has nothing to do but must still report
        // success.
        case BIO_CTRL_FLUSH:
        case BIO_CTRL_DUP:
            return 1;
        default:
            return 0;
    }
}

int createQueue(BIO* bio) {
    // BIO_read and BIO_write refuse a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* queueMethod() {
    // Made once and kept for the process; OpenSSL only reads it.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "corvane queue");
        if (made && (BIO_meth_set_write(made, writeQueue) != 1 || BIO_meth_set_read(made, readQueue) != 1 ||
                     BIO_meth_set_ctrl(made, controlQueue) != 1 || BIO_meth_set_create(made, createQueue) != 1)) {
            BIO_meth_free(made);
            made = nullptr;
        }
        return made;
    }();
    return method;
}

}  // namespace

BIO* newQueueBio(BioQueues& queues) {
    const BIO_METHOD* method = queueMethod();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (bio) BIO_set_data(bio, &queues);
    return bio;
}

}  // namespace corvane::detail
