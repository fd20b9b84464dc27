// rb_wire_fixture.cpp — see rb_wire_fixture.h.
#include "tests/netplay/rb_wire_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/psx_netplay_rb.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "tests/netplay/rb_fixture.h"

namespace rb_test {

// Runs one rollback controller over a real two-session loopback pair, with the test playing the
// other peer by hand. Opening connects the pair, resets the shared fake machine, binds the
// controller to this object's fields by address, then starts it, so the object must stay in place
// until it is closed. Peer messages are only queued in the local session; the controller acts on
// them at its next pump. What the controller sends is read back from the peer session's queues.
// Time-outs follow the fake clock, while datagram waits do not advance it.
bool RbWire::open(int seat, int seats) {
    hvnt_test::NoSimulator quiet;
    if (!pair.open(2, 2) || !pair.handshake()) return false;
    local_seat = uint32_t(seat);
    seat_count = seats;
    // Depends on local_seat, so it comes after that assignment; the controller later reads the
    // session through this cell's address.
    session_ptr = local();
    hvnt_ih_reset(&history, 2);
    hvnt_hc_reset(&hc);
    // One bit per remote seat: as seat 0 the peer is bit 1 (0b10), as seat 1 it is bit 0 (0b01).
    g_np_peer_seats = seat == 0 ? 0b10u : 0b01u;
    machine() = FakeMachine{};
    machine().now_ms = 10000;
    const PsxRbMachine ops = fake_machine_ops();
    psx_netplay_rb_set_machine(&ops);
    cpu_ptr = &machine().cpu;
    PsxRbBinding b{};
    b.session_cell = &session_ptr;
    b.cpu_cell = &cpu_ptr;
    b.input_history = &history;
    b.hash_confirm = &hc;
    b.integrity_cells[0] = &integrity[0];
    b.integrity_cells[1] = &integrity[1];
    b.seat_count_cell = &seat_count;
    b.local_seat_cell = &local_seat;
    b.input_delay_cell = &input_delay;
    psx_netplay_rb_bind(&b);
    psx_netplay_rb_start();
    open_ = psx_rb::g_rb != nullptr;
    return open_;
}

void RbWire::close() {
    // Comes before the open_ check, so a capture still ends when a test leaves early or opening
    // failed.
    if (capturing_) log_end();
    if (!open_) return;
    // The controller stops first, while its binding and machine are still in place.
    psx_netplay_rb_shutdown();
    psx_netplay_rb_bind(nullptr);
    psx_netplay_rb_set_machine(nullptr);
    g_np_peer_seats = 0;
    open_ = false;
}

HvntSession* RbWire::local() const { return local_seat == 0 ? pair.host.s : pair.guest.s; }
HvntSession* RbWire::peer() const { return local_seat == 0 ? pair.guest.s : pair.host.s; }

void RbWire::peer_sync(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint8_t seat, uint8_t kind,
                       uint8_t flags) {
    hvnt_session_send_rb_sync(peer(), w0, w1, w2, w3, seat, kind, flags);
    deliver();
}

void RbWire::peer_baseline(uint32_t epoch, uint32_t load, uint32_t core, uint32_t ready, uint32_t av,
                           uint32_t ext) {
    hvnt_session_send_rb_baseline(peer(), epoch, load, core, ready, av, ext);
    deliver();
}

void RbWire::peer_post(uint32_t epoch, uint32_t tip, uint32_t core, uint32_t av) {
    hvnt_session_send_rb_post(peer(), epoch, tip, core, av, 1);
    deliver();
}

void RbWire::peer_resolved(uint32_t tick) {
    hvnt_session_send_rb_resolved(peer(), tick);
    deliver();
}

// Rows cover ticks base + first onward: base 80, first 0, count 11 gives 80 to 90. Keep count
// within 24, the array's size; longer spans go out as several messages.
void RbWire::peer_seal_rows(uint32_t epoch, uint32_t base, uint32_t target, uint8_t seat, uint32_t first,
                            uint32_t count) {
    HvntInputFrame rows[24]{};
    for (uint32_t i = 0; i < count && i < 24; ++i) {
        rows[i].tick = base + first + i;
        rows[i].buttons = 0xFFFF;
        rows[i].present = 1;
        rows[i].rx = rows[i].ry = 0x80;
    }
    hvnt_session_send_rb_seal_rows(peer(), epoch, base, target, seat, first, rows, int(count));
    deliver();
}

// Stops after three empty waits in a row, or 200 rounds at most; each arrival restarts the count.
void RbWire::deliver() {
    // Loopback delivery is quick; wait until the datagrams stop coming.
    for (int quiet = 0, i = 0; i < 200 && quiet < 3; ++i) {
        if (hvnt_session_wait_recv(local(), 5)) {
            hvnt_session_pump(local());
            quiet = 0;
        } else {
            ++quiet;
        }
    }
}

void RbWire::pump() { psx_netplay_rb_pump(); }

namespace {

void drain_into_peer(HvntSession* peer) {
    for (int quiet = 0, i = 0; i < 200 && quiet < 3; ++i) {
        if (hvnt_session_wait_recv(peer, 5)) {
            hvnt_session_pump(peer);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
}

}  // namespace

// Taking empties the queue, so each call returns just what arrived since the last one. Other
// message kinds stay queued for their own readers.
std::vector<SyncMsg> RbWire::sent_sync() {
    drain_into_peer(peer());
    std::vector<SyncMsg> out;
    SyncMsg m{};
    while (hvnt_session_take_rb_sync(peer(), &m.w0, &m.w1, &m.w2, &m.w3, &m.seat, &m.kind, &m.flags))
        out.push_back(m);
    return out;
}

std::vector<BaselineMsg> RbWire::sent_baselines() {
    drain_into_peer(peer());
    std::vector<BaselineMsg> out;
    BaselineMsg b{};
    while (hvnt_session_take_rb_baseline(peer(), &b.epoch, &b.load, &b.core, &b.ready, &b.av, &b.ext))
        out.push_back(b);
    return out;
}

std::vector<uint32_t> RbWire::sent_resolved() {
    drain_into_peer(peer());
    std::vector<uint32_t> out;
    uint32_t t = 0;
    while (hvnt_session_take_rb_resolved(peer(), &t)) out.push_back(t);
    return out;
}

// Counts messages, not rows: 25 rows sent 24 to a message count as 2.
int RbWire::sent_seal_row_messages() {
    drain_into_peer(peer());
    int n = 0;
    uint32_t epoch, base, target, first;
    uint8_t slot;
    HvntInputFrame rows[24];
    int count;
    while (hvnt_session_take_rb_seal_rows(peer(), &epoch, &base, &target, &slot, &first, rows, &count)) ++n;
    return n;
}

// Needs an open controller, whose ring it fills. Byte i is the low byte of tick + i, so tick 48
// starts 48, 49, 50 and neighbouring ticks differ. This is no loadable machine state; tests that
// really load take snapshots through the fake machine.
void RbWire::snap(uint32_t tick) {
    const size_t size = 64;
    uint8_t* blob = static_cast<uint8_t*>(std::malloc(size));
    for (size_t i = 0; i < size; ++i) blob[i] = uint8_t(tick + i);
    hvbe_snap_ring_store(psx_rb::g_snaps, tick, blob, size);
}

void RbWire::set_sim(uint32_t tick) { hvnt_session_set_sim_tick(local(), tick); }

void RbWire::confirm_through(uint32_t through) {
    for (uint32_t t = 0; t <= through; ++t) {
        // Both sides get the same digest, distinct per tick: tick 2 gives 0x5002.
        hvnt_hc_note_local(&hc, t, 0x5000 + t);
        hvnt_hc_note_peer(&hc, t, 0x5000 + t);
    }
}

void RbWire::advance_ms(uint64_t ms) { machine().now_ms += ms; }
uint64_t RbWire::now_ms() const { return machine().now_ms; }

void RbWire::log_begin() {
    testing::internal::CaptureStderr();
    capturing_ = true;
}

std::string RbWire::log_end() {
    // Without a running capture the result is an empty string, which lets close() and the test
    // both end the log.
    if (!capturing_) return {};
    capturing_ = false;
    return testing::internal::GetCapturedStderr();
}

// Counts non-overlapping occurrences, so two on one line count twice. The text must not be empty,
// or the search would never move forward.
int count_lines(const std::string& log, const std::string& text) {
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
    return n;
}

}  // namespace rb_test
