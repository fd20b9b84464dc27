// The rollback controller on the real machine running the netplay test disc (net_pads: both pads
// through the built-in BIOS every VBlank, folded into a state it draws, sounds and prints), booted
// from reset and played 120 frames, driven through the controller's own entry points:
//   - ReplayFrames: one replayed tick of an episode: admission arms the tick with the sealed
//     inputs, the guest runs one frame, the frame end writes the audit line, snapshots the tick
//     into the ring and arms the next one (items_per_second: replayed frames; floor 240, four
//     times real time);
//   - EpisodeLoad: an episode's snapshot load from the ring with its resume PC, resync and pinned
//     baseline, then the baseline digests (core, av, ext) (items_per_second: loads; floor 200);
//   - GuestFrame and ReplaySnapshot, the two parts of a replayed tick: the guest frame alone
//     (items_per_second: frames) and the safe point's snapshot of the tick into the ring
//     (items_per_second: snapshots), so the controller's own share of ReplayFrames shows.
// The guest runs on a fiber of its own, as a match runs it: a VBlank defers the frame's end to the
// interrupt check's next safe point, where the guest hands back to the benchmark until its next
// frame; a load's resume long-jumps the guest's run loop to the snapshot's resume PC there.
// The controller's log lines go to standard error; run with 2>/dev/null. One core; run pinned.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_input_hist.h"
#include "libs/netplay/hvnt_protocol.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/netplay/netplay_digest.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "tests/netplay/net_pads_machine.h"

namespace {

using netplay_test::NetPadsMachine;

// One controller bound to the test disc's machine and an unstarted two-seat session.
struct Bench {
    NetPadsMachine m;
    HvntSession* session = nullptr;
    CPUState* cpu = nullptr;
    HvntInputHistory history{};
    HvntHashConfirm confirm{};
    uint32_t integrity[2] = {NetPadsMachine::kBios, NetPadsMachine::kEntry};
    int32_t seats = 2, delay = 5;
    uint32_t local = 0;
    PsxRbBinding b{};

    bool start() {
        if (!m.start()) return false;
        HvntSessionConfig sc{};
        sc.seats = 2;
        sc.input_delay = 5;
        sc.session_id = 1;
        sc.magic = HVNT_PROTO_MAGIC;
        HvntSessionCallbacks cb{};
        cb.sample_local = [](uint32_t, HvntInputPacket* out, void*) { *out = HvntInputPacket{}; };
        cb.publish = [](uint32_t, const HvntInputPacket*, int, void*) {};
        session = hvnt_session_create(&sc, &cb);
        if (!session) return false;
        cpu = &m.cpu();
        hvnt_ih_reset(&history, 2);
        hvnt_hc_reset(&confirm);
        b.session_cell = &session;
        b.cpu_cell = &cpu;
        b.input_history = &history;
        b.hash_confirm = &confirm;
        b.integrity_cells[0] = &integrity[0];
        b.integrity_cells[1] = &integrity[1];
        b.seat_count_cell = &seats;
        b.local_seat_cell = &local;
        b.input_delay_cell = &delay;
        // The machine stops at the interrupt check's safe point, where any PC resumes.
        static PsxRbMachine ops = *psx_netplay_rb_real_machine();
        ops.snapshot_safe_at = [](uint32_t) { return 1; };
        ops.resume_at = NetPadsMachine::resume_at;
        psx_netplay_rb_set_machine(&ops);
        psx_netplay_rb_bind(&b);
        // Started before the guest runs, as a match starts it: a start clears the interrupt
        // check's resume latches, which a guest parked at its safe point still needs.
        psx_netplay_rb_start();
        for (int i = 0; i < 120; ++i) m.frame();
        return psx_rb::g_rb != nullptr;
    }

    // An episode from `load` to load + 24 in replay, every seat's rows sealed as idle input.
    bool begin(uint32_t load) {
        HvntRollback* rb = psx_rb::g_rb;
        hvnt_rb_session_reset(rb);
        HvntRollbackBegin rec{};
        rec.epoch_id = ((++psx_rb::g_epoch) << 3);
        rec.mismatch_tick = load + 1;
        rec.load_tick = load;
        rec.target_tick = load + 24;
        rec.local_origin = 1;
        if (!hvnt_rb_begin_episode(rb, &rec) || !hvnt_rb_seal_inputs(rb, load, load + 24)) return false;
        HvntInputFrame rows[32]{};
        for (uint32_t k = 0; k < 25; ++k) {
            rows[k].tick = load + k;
            rows[k].buttons = 0xFFFF;
            rows[k].rx = rows[k].ry = 0x80;
            rows[k].present = 1;
        }
        if (!hvnt_rb_apply_peer_seal_rows(rb, rec.epoch_id, load, load + 24, 1, 0, rows, 25)) return false;
        hvnt_rb_set_phase(rb, HVNT_RB_REPLAY);
        hvnt_session_set_sim_tick(session, load + 1);
        psx_rb::g_pending_resume_valid = 0;
        return true;
    }
};

Bench& bench() {
    static Bench b;
    static const bool ok = b.start();
    if (!ok) std::abort();
    return b;
}

void ReplayFrames(benchmark::State& state) {
    Bench& b = bench();
    uint32_t load = 1000;
    if (!b.begin(load)) return state.SkipWithError("episode did not begin");
    for (auto _ : state) {
        if (psx_netplay_rb_phase() != HVNT_RB_REPLAY) {
            state.PauseTiming();
            load += 32;
            if (!b.begin(load)) return state.SkipWithError("episode did not begin");
            state.ResumeTiming();
        }
        if (!psx_netplay_rb_try_admit()) return state.SkipWithError("replay tick not admitted");
        b.m.frame();
        psx_netplay_rb_finish_frame();
    }
    state.counters["items_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ReplayFrames)->Unit(benchmark::kMillisecond);

void EpisodeLoad(benchmark::State& state) {
    Bench& b = bench();
    hvnt_rb_session_reset(psx_rb::g_rb);
    hvnt_session_set_sim_tick(b.session, 5000);
    psx_rb::g_pending_save_tick = 5000;
    psx_rb::g_pending_save_valid = 1;
    psx_netplay_rb_poll(b.cpu, b.cpu->next_pc);
    if (!hvbe_snap_ring_has(psx_rb::g_snaps, 5000)) return state.SkipWithError("no snapshot");
    for (auto _ : state) {
        psx_rb::g_pending_load_tick = 5000;
        psx_rb::g_pending_load_valid = 1;
        psx_rb::try_apply_pending_load(b.cpu);
        if (!psx_rb::g_pending_resume_valid) return state.SkipWithError("load failed");
        psx_rb::g_pending_resume_valid = 0;
        benchmark::DoNotOptimize(netplay_core_digest(b.cpu));
        benchmark::DoNotOptimize(netplay_av_digest());
        benchmark::DoNotOptimize(netplay_baseline_ext_digest());
    }
    // The guest goes on from the loaded snapshot at its resume PC, as after a match's load.
    NetPadsMachine::resume_at(psx_rb::g_pending_resume_pc);
    state.counters["items_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(EpisodeLoad)->Unit(benchmark::kMillisecond);

void GuestFrame(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) b.m.frame();
    state.counters["items_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(GuestFrame)->Unit(benchmark::kMillisecond);
void ReplaySnapshot(benchmark::State& state) {
    Bench& b = bench();
    uint32_t t = 7000;
    for (auto _ : state) {
        hvnt_session_set_sim_tick(b.session, t);
        psx_rb::g_pending_save_tick = t++;
        psx_rb::g_pending_save_valid = 1;
        psx_netplay_rb_poll(b.cpu, b.cpu->next_pc);
    }
    state.counters["items_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ReplaySnapshot)->Unit(benchmark::kMillisecond);
}  // namespace
