// rollback_bench — the rollback building blocks at their per-tick work: snapshot captures of
// 1 MiB images into a full depth-40 ring (items_per_second: captures; bytes_per_second: image
// bytes written), a 64-tick seal of two seats with the export and apply of one seat's rows in
// chunks of 24 (items_per_second: episodes), and scheduler pre-admissions and remote-miss
// decisions on a fake binding (items_per_second: calls).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_input_hist.h"
#include "libs/netplay/hvnt_rollback.h"
#include "libs/netplay/hvnt_sched.h"

namespace {

// Each benchmark builds its state before its timed loop, so setup stays out of the measurement.
// The first fills a snapshot ring through a callback that writes whole images. The second gives
// two rollback instances the same input history and carries one seat's sealed rows from one to the
// other. The third binds the scheduler to variables and a hand-driven clock, and unbinds it at the
// end.
constexpr size_t kImage = 1u << 20;

// The buffer is grown to the full image once and reused while the caller hands it back with its
// capacity. When realloc fails the old block is still valid, so pointer and capacity stay as they
// were.
int capture(void* user, uint32_t tick, uint8_t** buffer, size_t* capacity, size_t* length) {
    (void)user;
    if (*capacity < kImage) {
        auto* grown = static_cast<uint8_t*>(std::realloc(*buffer, kImage));
        if (!grown) return 0;
        *buffer = grown;
        *capacity = kImage;
    }
    // Only the tick's low byte fills the image: tick 300 writes 0x2C.
    std::memset(*buffer, int(tick & 0xFF), kImage);
    *length = kImage;
    return 1;
}

void SnapRingCapture(benchmark::State& state) {
    HvbeSnapRing* ring = hvbe_snap_ring_create(40);
    uint32_t tick = 0;
    // Ticks 0 to 40 are one capture more than the 40 slots, so timing starts at tick 41 on a ring
    // that is already full.
    for (; tick < 41; ++tick) hvbe_snap_ring_capture(ring, tick, capture, nullptr);
    for (auto _ : state) {
        if (!hvbe_snap_ring_capture(ring, tick++, capture, nullptr)) state.SkipWithError("capture failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImage));
    hvbe_snap_ring_destroy(ring);
}
BENCHMARK(SnapRingCapture);

HvntInputHistory g_hist;

bool input_row(void*, uint32_t seat, uint32_t tick, HvntInputFrame* out) {
    return hvnt_ih_get(&g_hist, int(seat), tick, out) == 1;
}
bool load_state(void*, uint32_t) { return true; }
bool advance_sim(void*) { return true; }

void RollbackSealAndExchange(benchmark::State& state) {
    hvnt_ih_reset(&g_hist, 2);
    for (uint32_t t = 0; t < 128; ++t)
        for (int seat = 0; seat < 2; ++seat) {
            HvntInputFrame f{};
            f.tick = t;
            f.buttons = uint16_t(0xF000 | t);
            f.rx = f.ry = 0x80;
            f.present = 1;
            hvnt_ih_put(&g_hist, seat, &f);
        }
    HvntRollbackConfig cfg{};
    cfg.seats = 2;
    cfg.tip_runway = 24;
    HvntRollbackCallbacks cb{};
    cb.load_state = load_state;
    cb.advance_sim = advance_sim;
    cb.input_row = input_row;
    HvntRollback* a = hvnt_rb_create(&cfg, &cb);
    // The first instance was created with local seat 0 and this one gets seat 1, so seat 0's rows
    // are a peer's rows here.
    cfg.local_seat = 1;
    HvntRollback* b = hvnt_rb_create(&cfg, &cb);
    HvntRollbackBegin begin{};
    begin.epoch_id = 8;
    begin.load_tick = 60;
    begin.target_tick = 123;
    HvntInputFrame chunk[24];
    for (auto _ : state) {
        hvnt_rb_begin_episode(a, &begin);
        hvnt_rb_begin_episode(b, &begin);
        hvnt_rb_seal_inputs(a, 60, 123);
        hvnt_rb_seal_inputs(b, 60, 123);
        // Ticks 60 to 123 make 64 rows, so the chunks start at 0, 24 and 48, and the last has only
        // 16 rows left; n carries the count across.
        for (uint32_t first = 0; first < 64; first += 24) {
            uint32_t n = 0;
            hvnt_rb_export_seal_rows_chunk(a, 0, first, 24, chunk, &n);
            hvnt_rb_apply_peer_seal_rows(b, 8, 60, 123, 0, first, chunk, n);
        }
        benchmark::DoNotOptimize(hvnt_rb_all_peer_seal_rows_complete(b));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    hvnt_rb_destroy(a);
    hvnt_rb_destroy(b);
}
BENCHMARK(RollbackSealAndExchange);

struct Clock {
    int32_t ms = 1;
};

void SchedAdmitAndMiss(benchmark::State& state) {
    static Clock clock;
    static uint32_t delay = 3;
    static int32_t prediction = 8, seat = 0;
    HvntSchedBinding bnd{};
    bnd.delay = &delay;
    bnd.prediction = &prediction;
    bnd.local_seat = &seat;
    bnd.user = &clock;
    bnd.now_ms = [](void* u) { return static_cast<Clock*>(u)->ms; };
    hvnt_sched_bind(&bnd);
    uint32_t tick = 100;
    for (auto _ : state) {
        // Time moves only here, 17 ms an iteration, so the scheduler's view of it does not depend
        // on the machine's speed.
        clock.ms += 17;
        HvntSessionStats st{};
        st.sim_tick = tick;
        st.remote_tip = tick + 2;
        st.remote_lead = 2;
        benchmark::DoNotOptimize(hvnt_sched_pre_admit(tick, tick, &st));
        // The same tick is now put ahead of the remote tip: at tick 100 the tip goes from 102 to
        // 99.
        st.remote_tip = tick - 1;
        const char* reason = nullptr;
        benchmark::DoNotOptimize(hvnt_sched_on_remote_miss(1, tick, tick, &st, 8, &reason));
        hvnt_sched_post_admit(false);
        ++tick;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
    hvnt_sched_bind(nullptr);
}
BENCHMARK(SchedAdmitAndMiss);

}  // namespace
