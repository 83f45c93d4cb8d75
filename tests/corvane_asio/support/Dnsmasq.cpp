#include "support/Dnsmasq.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace asiotest {

namespace {

int freeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

bool acceptsTcp(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return connected;
}

}  // namespace

Dnsmasq::Dnsmasq(const std::vector<std::string>& records) {
    // The free port may be taken between the look and dnsmasq's bind.
    for (int tries = 0; tries < 5; ++tries)
        if (start(records)) return;
    throw std::runtime_error("dnsmasq does not start");
}

bool Dnsmasq::start(const std::vector<std::string>& records) {
    port_ = freeLoopbackPort();
    std::vector<std::string> args = {
        DNSMASQ_PROGRAM, "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
        "--port=" + std::to_string(port_), "--listen-address=127.0.0.1", "--bind-interfaces", "--pid-file=",
        // Stays the user who runs the tests, rather than dropping to "nobody".
        std::string("--user=") + ::getpwuid(::getuid())->pw_name, "--log-facility=/dev/null", "--local=/test/"};
    args.insert(args.end(), records.begin(), records.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Ready once it takes TCP connections (it serves TCP beside UDP);
    // a bound against a dnsmasq that never comes up, not a measure.
    for (int waited = 0; waited < 500; ++waited) {
        if (acceptsTcp(port_)) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

Dnsmasq::~Dnsmasq() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace asiotest
