// loopback.cpp — see loopback.h.
#include "tests/netplay/loopback.h"

#include <cstdlib>
#include <random>

#include "libs/netplay/hvnt_address.h"
#include "tests/support/switches.h"

namespace hvnt_test {

// Provides the netplay tests with loopback ports, sockets and temporary environment settings. A
// port is searched from a random start, and Udp builds on that search, trying again when a step
// fails.
int free_port() {
    static std::mt19937 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The start lies in 20000..49999, which leaves room above it below the limit of 65535.
        const int first = 20000 + int(rng() % 30000);
        const int port = hvnt_udp_find_free_port(first, 64);
        if (port > 0) return port;
    }
    return 0;
}

std::string loopback(int port) { return "127.0.0.1:" + std::to_string(port); }

HvntSockAddr loopback_addr(int port) {
    HvntSockAddr a{};
    hvnt_os_resolve_sockaddr("127.0.0.1", uint16_t(port), &a);
    return a;
}

Udp::Udp() {
    for (int attempt = 0; attempt < 10 && !port_; ++attempt) {
        const int port = free_port();
        if (!port) continue;
        s_ = hvnt_os_socket_create_dgram();
        const HvntSockAddr a = loopback_addr(port);
        // The port may be taken between the search and the bind. Setting port_ after all three
        // steps succeed keeps ok() false until then.
        if (hvnt_os_socket_valid(s_) && hvnt_os_bind(s_, &a) == 0 && hvnt_os_set_nonblocking(s_) == 0)
            port_ = port;
        else
            hvnt_os_socket_destroy(&s_);
    }
}

Udp::~Udp() { hvnt_os_socket_destroy(&s_); }

bool Udp::send_to(int port, const void* data, size_t n) const {
    const HvntSockAddr to = loopback_addr(port);
    return hvnt_os_sendto(s_, data, n, &to) == int(n);
}

std::vector<uint8_t> Udp::recv(int timeout_ms) const {
    std::vector<uint8_t> buf(2048);
    if (!wait_readable(s_, timeout_ms)) return {};
    const int n = hvnt_os_recvfrom(s_, buf.data(), buf.size(), nullptr, nullptr);
    // An error and an empty datagram look the same to the caller as a timeout.
    if (n <= 0) return {};
    buf.resize(size_t(n));
    return buf;
}

bool wait_readable(HvntSocket s, int timeout_ms) { return hvnt_os_poll_recv(s, timeout_ms) == 1; }

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        // Remembers that the variable existed, so that an empty value is restored as empty and not
        // unset.
        had_ = true;
        old_ = old;
    }
    set_switch(name, value);
}

ScopedEnv::~ScopedEnv() {
    set_switch(name_.c_str(), had_ ? old_.c_str() : nullptr);
}

}  // namespace hvnt_test
