// rb_wire_fixture.h — one rollback controller bound to the host session of a two-peer pair on
// 127.0.0.1; the guest session plays the scripted peer: it sends control messages by hand and
// the test reads back what the controller sent. The controller runs on a fake clock, its snapshot
// ring is filled with small stand-in blobs where a test needs one, and its log is captured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_input_hist.h"
#include "psx_cpu.h"
#include "tests/netplay/session_fixture.h"

namespace rb_test {

struct SyncMsg {
    uint32_t w0, w1, w2, w3;
    uint8_t seat, kind, flags;
};
struct BaselineMsg {
    uint32_t epoch, load, core, ready, av, ext;
};

class RbWire {
public:
    // Binds the controller to the host session (seat 0), or with `local_seat` 1 to the guest's
    // seat (the scripted peer then plays seat 0). `seats` is the controller's seat count cell.
    bool open(int local_seat = 0, int seats = 2);
    void close();
    ~RbWire() { close(); }

    HvntSession* local() const;
    HvntSession* peer() const;

    // The scripted peer's messages, delivered into the controller's session queues.
    void peer_sync(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint8_t seat, uint8_t kind,
                   uint8_t flags = 0);
    void peer_baseline(uint32_t epoch, uint32_t load, uint32_t core, uint32_t ready, uint32_t av = 0,
                       uint32_t ext = 0);
    void peer_post(uint32_t epoch, uint32_t tip, uint32_t core, uint32_t av);
    void peer_resolved(uint32_t tick);
    void peer_seal_rows(uint32_t epoch, uint32_t base, uint32_t target, uint8_t seat, uint32_t first,
                        uint32_t count);
    // Pumps the controller's session until what the peer sent has arrived.
    void deliver();
    // One controller pump (session first).
    void pump();

    // What the controller sent, as the peer received it.
    std::vector<SyncMsg> sent_sync();
    std::vector<BaselineMsg> sent_baselines();
    std::vector<uint32_t> sent_resolved();
    int sent_seal_row_messages();

    // A stand-in snapshot of `tick` in the controller's ring.
    void snap(uint32_t tick);
    void set_sim(uint32_t tick);
    // Confirms ticks 0..through in the controller's digest record (same digest both sides).
    void confirm_through(uint32_t through);

    void advance_ms(uint64_t ms);
    uint64_t now_ms() const;
    void log_begin();
    std::string log_end();

    hvnt_test::Pair pair;
    HvntInputHistory history{};
    HvntHashConfirm hc{};
    CPUState* cpu_ptr = nullptr;  // the fake machine's
    HvntSession* session_ptr = nullptr;
    uint32_t integrity[2] = {1, 2};
    int32_t seat_count = 2;
    uint32_t local_seat = 0;
    int32_t input_delay = 2;

private:
    bool open_ = false;
    bool capturing_ = false;
};

// The number of lines of `log` containing `text`.
int count_lines(const std::string& log, const std::string& text);

}  // namespace rb_test
