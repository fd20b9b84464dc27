// session_fixture.h — two-peer netplay sessions on 127.0.0.1 for the session tests: a fake clock
// both peers read, per-peer sample and publish recorders, a pump-and-admit driver with a bounded
// number of steps, and a raw UDP "peer" that speaks datagrams by hand.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "libs/netplay/hvnt_protocol.h"
#include "libs/netplay/hvnt_session.h"
#include "tests/netplay/loopback.h"

namespace hvnt_test {

constexpr uint32_t kSessionId = 0x1234;

struct FakeClock {
    uint64_t ms = 1000;
};

// One session with its recorders. Its local input for tick t is 4 bytes derived from seat and
// tick, so rows differ per seat and per tick.
struct Peer {
    HvntSession* s = nullptr;
    FakeClock* clock = nullptr;  // null = the real clock
    int seat = 0;
    std::vector<uint32_t> published_ticks;
    std::vector<uint32_t> published_sums;  // FNV of each published row
    std::vector<uint8_t> delay_at_publish;
    uint8_t payload_salt = 0;
    std::vector<HvntIceSignal> outbox;  // signals the session emitted, for a test to carry

    Peer() = default;
    ~Peer() { hvnt_session_destroy(s); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
};

HvntSessionConfig session_config(uint8_t seats, uint8_t local_seat, uint8_t delay,
                                 uint8_t slack = 3);
// Creates the session of `peer` (clock may be null for the real clock). False on failure.
bool create_peer(Peer& peer, const HvntSessionConfig& cfg, FakeClock* clock);

// A host listening on a free port and a guest dialling it.
struct Pair {
    FakeClock clock;
    Peer host, guest;
    int host_port = 0;
    // Creates and starts both; `real_clock` leaves the clock callback out.
    bool open(uint8_t host_delay, uint8_t guest_delay, bool real_clock = false, uint8_t slack = 3) {
        return create(host_delay, guest_delay, real_clock, slack) && start();
    }
    bool create(uint8_t host_delay, uint8_t guest_delay, bool real_clock = false,
                uint8_t slack = 3);
    bool start();
    // Pumps both (and advances the fake clock by 1 ms) until both run; false after `steps`.
    bool handshake(int steps = 5000);
    // Pump, prepare, admit and advance on both until each admitted `ticks` ticks or `steps` ran
    // out. Returns true when both got there.
    // Both keep admitting past `ticks` while the other catches up: compare with same_rows().
    bool run(uint32_t ticks, int steps);
    // The first `ticks` published rows are the same ticks with the same contents on both.
    bool same_rows(uint32_t ticks) const;
    int steps_used = 0;
};

// One step of a peer: pump, prepare the local tip, try to admit the current tick, advance.
bool step_peer(Peer& p);

// A hand-driven peer: a UDP socket that sends encoded datagrams to a session's port.
struct RawPeer {
    Udp udp;
    uint8_t buf[HVNT_PROTO_MAX_DATAGRAM];
    // Sends `len` bytes of `buf` to `port`.
    bool send(int port, int len) { return len > 0 && udp.send_to(port, buf, size_t(len)); }
    // Every datagram that arrives within `timeout_ms` of the last one, decoded.
    std::vector<HvntMsg> drain(int timeout_ms = 200);
};

// The datagrams of type `type` among `msgs`.
std::vector<HvntMsg> of_type(const std::vector<HvntMsg>& msgs, int type);

}  // namespace hvnt_test
