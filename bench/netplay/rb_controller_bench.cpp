// The rollback controller on the real machine running the netplay test disc (net_pads: both pads
// through the built-in BIOS every VBlank, folded into a state it draws, sounds and prints), booted
// from reset and played 120 frames, driven through the controller's own entry points:
//   - ReplayFrames: one replayed tick of an episode: admission arms the tick with the sealed
//     inputs, the guest runs one frame, the frame end writes the audit line, snapshots the tick
//     into the ring and arms the next one (items_per_second: replayed frames; floor 240, four
//     times real time);
//   - ReplayFramesNative: the same with the disc's boot executable compiled as a game's is (when
//     the build made that code), as a match's resimulation runs the game (items_per_second:
//     replayed frames; native_functions_per_frame: compiled functions entered per frame);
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

#include <algorithm>
#include <cstdlib>

#include "runtime/netplay/netplay_digest.h"
#include "tests/netplay/net_pads_replay.h"

namespace {

using netplay_test::NetPadsMachine;
using netplay_test::NetPadsReplay;

NetPadsReplay& bench() {
    static NetPadsReplay b;
    static const bool ok = [] {
#ifdef NET_PADS_NATIVE_EXE
        // The disc's compiled code stays off but in its own case.
        netplay_test::NetPadsNativeCode::off();
#endif
        return b.start();
    }();
    if (!ok) std::abort();
    return b;
}

// Replayed ticks of episode after episode, 24 ticks each (a new one begun outside the timing).
void replay_episodes(benchmark::State& state) {
    NetPadsReplay& b = bench();
    uint32_t load = 1000;
    if (!b.begin(load)) return state.SkipWithError("episode did not begin");
    for (auto _ : state) {
        if (psx_netplay_rb_phase() != HVNT_RB_REPLAY) {
            state.PauseTiming();
            load += 32;
            if (!b.begin(load)) return state.SkipWithError("episode did not begin");
            state.ResumeTiming();
        }
        if (!b.replay_tick()) return state.SkipWithError("replay tick not admitted");
    }
    state.counters["items_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void ReplayFrames(benchmark::State& state) { replay_episodes(state); }
BENCHMARK(ReplayFrames)->Unit(benchmark::kMillisecond);

#ifdef NET_PADS_NATIVE_EXE
void ReplayFramesNative(benchmark::State& state) {
    using netplay_test::NetPadsNativeCode;
    bench();
    if (!NetPadsNativeCode::on()) return state.SkipWithError("the disc's compiled code did not arm");
    const uint64_t runs = NetPadsNativeCode::native_runs();
    replay_episodes(state);
    state.counters["native_functions_per_frame"] =
        double(NetPadsNativeCode::native_runs() - runs) / double(std::max<int64_t>(state.iterations(), 1));
    NetPadsNativeCode::off();
}
BENCHMARK(ReplayFramesNative)->Unit(benchmark::kMillisecond);
#endif

void EpisodeLoad(benchmark::State& state) {
    NetPadsReplay& b = bench();
    hvnt_rb_session_reset(psx_rb::g_rb);
    b.save(5000);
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
    NetPadsReplay& b = bench();
    for (auto _ : state) b.m.frame();
    state.counters["items_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(GuestFrame)->Unit(benchmark::kMillisecond);
void ReplaySnapshot(benchmark::State& state) {
    NetPadsReplay& b = bench();
    uint32_t t = 7000;
    for (auto _ : state) b.save(t++);
    state.counters["items_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ReplaySnapshot)->Unit(benchmark::kMillisecond);
}  // namespace
