#pragma once

#include <string>

#include <openssl/bio.h>

#include <corvane/detail/ByteQueue.h>

namespace corvane::detail {

/// The two directions of a connection as OpenSSL sees them.
struct BioQueues {
    ByteQueue in;     ///< bytes received from the network, read by OpenSSL
    std::string out;  ///< bytes OpenSSL wrote, waiting to be sent all at once
};

/// A BIO that reads from queues.in and appends what is written to
/// queues.out; reading an empty queue asks OpenSSL to retry later. The
/// queues must outlive the BIO. Null when OpenSSL is out of memory.
BIO* newQueueBio(BioQueues& queues);

}  // namespace corvane::detail
