#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace asiotest {

// A dnsmasq of its own on a free loopback port, answering from the records
// it is given ("--srv-host=...", "--host-record=...") and for nothing else:
// every other name under .test does not exist, no upstream is asked.
class Dnsmasq {
public:
    explicit Dnsmasq(const std::vector<std::string>& records);
    ~Dnsmasq();
    Dnsmasq(const Dnsmasq&) = delete;
    Dnsmasq& operator=(const Dnsmasq&) = delete;

    // "127.0.0.1:PORT", for the resolver's servers.
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    bool start(const std::vector<std::string>& records);
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace asiotest
