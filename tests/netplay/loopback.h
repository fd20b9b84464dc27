// loopback.h — helpers for the netplay tests on 127.0.0.1: free ports, a plain UDP socket to act
// as a stranger or a guest, bounded waits for a datagram, and scoped environment variables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libs/netplay/hvnt_platform.h"

namespace hvnt_test {

// A UDP port free on 0.0.0.0 now, searched from a random start so that test processes running at
// once rarely meet; 0 when none was found.
int free_port();
std::string loopback(int port);  // "127.0.0.1:port"
HvntSockAddr loopback_addr(int port);

// A non-blocking UDP socket bound to 127.0.0.1 on a free port.
class Udp {
public:
    Udp();
    ~Udp();
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;
    bool ok() const { return port_ != 0; }
    int port() const { return port_; }
    HvntSockAddr addr() const { return loopback_addr(port_); }
    HvntSocket socket() const { return s_; }
    bool send_to(int port, const void* data, size_t n) const;
    bool send_to(int port, const std::string& text) const { return send_to(port, text.data(), text.size()); }
    bool send_to(int port, const std::vector<uint8_t>& d) const { return send_to(port, d.data(), d.size()); }
    // The next datagram within `timeout_ms`, or an empty vector.
    std::vector<uint8_t> recv(int timeout_ms = 5000) const;

private:
    HvntSocket s_ = HVNT_INVALID_SOCKET;
    int port_ = 0;
};

// Waits up to `timeout_ms` for `s` to turn readable; true when it did.
bool wait_readable(HvntSocket s, int timeout_ms);

// Sets (or, with null, unsets) an environment variable for the object's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace hvnt_test
