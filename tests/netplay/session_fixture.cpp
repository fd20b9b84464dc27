// session_fixture.cpp — see session_fixture.h.
#include "tests/netplay/session_fixture.h"

#include <cstring>
#include <string>

namespace hvnt_test {

namespace {

// Registered only for a peer that has a fake clock, so the pointer is not null here.
uint64_t clock_cb(void* user) { return static_cast<Peer*>(user)->clock->ms; }

// Tick 300 (0x012C) at seat 1 gives the bytes 1, 0x2C, 1 and the salt. Only 16 bits of the tick
// are kept, so the contents repeat after 65536 ticks.
void sample_cb(uint32_t tick, HvntInputPacket* f, void* user) {
    const Peer* p = static_cast<Peer*>(user);
    f->len = 4;
    f->data[0] = uint8_t(p->seat);
    f->data[1] = uint8_t(tick);
    f->data[2] = uint8_t(tick >> 8);
    f->data[3] = p->payload_salt;
}

// Each seat's length goes in before its data, so two rows with the same bytes split differently
// between seats do not flatten to the same input. The three vectors grow together, one entry per
// published row.
void publish_cb(uint32_t tick, const HvntInputPacket* row, int seats, void* user) {
    Peer* p = static_cast<Peer*>(user);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < seats; ++i) {
        bytes.push_back(uint8_t(row[i].len));
        bytes.insert(bytes.end(), row[i].data, row[i].data + row[i].len);
    }
    p->published_ticks.push_back(tick);
    p->published_sums.push_back(hvnt_checksum(bytes.data(), bytes.size()));
    // Reads the peer's session pointer, which create_peer() sets only once creation has returned;
    // rows must not be published before that.
    p->delay_at_publish.push_back(hvnt_session_committed_delay(p->s));
}

// Stores a copy, so the signal can be carried after this callback has returned.
void emit_cb(const HvntIceSignal* signal, void* user) {
    static_cast<Peer*>(user)->outbox.push_back(*signal);
}

}  // namespace

HvntSessionConfig session_config(uint8_t seats, uint8_t local_seat, uint8_t delay, uint8_t slack) {
    HvntSessionConfig c{};
    c.seats = seats;
    c.local_seat = local_seat;
    c.input_delay = delay;
    c.input_slack = slack;
    c.session_id = kSessionId;
    c.magic = HVNT_PROTO_MAGIC;
    return c;
}

// The session keeps the peer's address as its callback argument, so the peer must stay where it is
// while the session lives. Pass a peer without a session: the pointer is overwritten, not
// destroyed first.
bool create_peer(Peer& peer, const HvntSessionConfig& cfg, FakeClock* clock) {
    HvntSessionCallbacks cb{};
    cb.sample_local = sample_cb;
    cb.publish = publish_cb;
    cb.clock = clock ? clock_cb : nullptr;
    cb.emit_signal = emit_cb;
    cb.user = &peer;
    // Set before the session is created, so a callback that runs during creation already finds its
    // clock and seat.
    peer.clock = clock;
    peer.seat = cfg.local_seat;
    peer.s = hvnt_session_create(&cfg, &cb);
    return peer.s != nullptr;
}

bool Pair::create(uint8_t host_delay, uint8_t guest_delay, bool real_clock, uint8_t slack) {
    FakeClock* c = real_clock ? nullptr : &clock;
    return create_peer(host, session_config(2, 0, host_delay, slack), c) &&
           create_peer(guest, session_config(2, 1, guest_delay, slack), c);
}

// The host starts first because the guest needs its port to dial. The empty remote address makes
// the host the listening side; a port of 0 counts as failure.
bool Pair::start() {
    host_port = free_port();
    if (host_port == 0) return false;
    if (hvnt_session_start_lan(host.s, loopback(host_port).c_str(), "") != 0) return false;
    const int guest_port = free_port();
    return guest_port != 0 &&
           hvnt_session_start_lan(guest.s, loopback(guest_port).c_str(),
                                  loopback(host_port).c_str()) == 0;
}

bool Pair::handshake(int steps) {
    for (int i = 0; i < steps; ++i) {
        hvnt_session_pump(host.s);
        hvnt_session_pump(guest.s);
        if (hvnt_session_is_running(host.s) && hvnt_session_is_running(guest.s)) return true;
        clock.ms += 1;
        // The fake clock does not make datagrams arrive, so the loop also gives the socket up to 1
        // ms of real time.
        hvnt_session_wait_recv(guest.s, 1);
    }
    return false;
}

// The order matters: pumping takes in what has arrived, and the local input must be prepared
// before its tick can be admitted. On false the tick has not advanced, so the next call tries the
// same one again.
bool step_peer(Peer& p) {
    hvnt_session_pump(p.s);
    const uint32_t t = hvnt_session_sim_tick(p.s);
    hvnt_session_prepare_local_tip(p.s, t);
    if (!hvnt_session_try_admit(p.s, t)) return false;
    hvnt_session_advance(p.s);
    return true;
}

bool Pair::run(uint32_t ticks, int steps) {
    for (int i = 0; i < steps; ++i) {
        // A peer that got there keeps going: the other may still wait for its confirmations.
        step_peer(host);
        step_peer(guest);
        if (host.published_ticks.size() >= ticks && guest.published_ticks.size() >= ticks) {
            // Left unchanged when the steps run out.
            steps_used = i + 1;
            return true;
        }
        clock.ms += 1;
        // On the real clock the addition above has no effect on the sessions, so this wait is what
        // lets time pass.
        if (!host.clock) hvnt_session_wait_recv(host.s, 1);
    }
    return false;
}

// Tick i must stand at index i, so a gap, a repeat or a late start fails even if both peers agree.
// With 305 and 300 rows and `ticks` 300, the host's last five are ignored.
bool Pair::same_rows(uint32_t ticks) const {
    if (host.published_ticks.size() < ticks || guest.published_ticks.size() < ticks) return false;
    for (uint32_t i = 0; i < ticks; ++i)
        if (host.published_ticks[i] != i || guest.published_ticks[i] != i ||
            host.published_sums[i] != guest.published_sums[i])
            return false;
    return true;
}

// The time-out starts again for each datagram, so a steady sender can hold this loop well beyond
// `timeout_ms`.
std::vector<HvntMsg> RawPeer::drain(int timeout_ms) {
    std::vector<HvntMsg> out;
    for (;;) {
        const std::vector<uint8_t> d = udp.recv(timeout_ms);
        if (d.empty()) return out;
        auto m = std::make_unique<HvntMsg>();
        // Datagrams that do not decode are dropped, so the list can be shorter than what arrived.
        if (hvnt_proto_decode(d.data(), int(d.size()), HVNT_PROTO_MAGIC, m.get()) == 0)
            out.push_back(*m);
    }
}

// Copies the matches in their order of arrival.
std::vector<HvntMsg> of_type(const std::vector<HvntMsg>& msgs, int type) {
    std::vector<HvntMsg> out;
    for (const HvntMsg& m : msgs)
        if (m.type == type) out.push_back(m);
    return out;
}

}  // namespace hvnt_test
