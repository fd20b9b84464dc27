// Interpreted guest instructions per second on a CPU-bound guest loop (loads, stores, ALU, a
// multiply and a branch per iteration), and the ratio to the console's own rate of 33.8688 MHz.
// Target: at least 150 million guest instructions per second on one core (4.4 times the console).
// Another runs it with block chaining off, for comparison. The last runs the same loop while a
// widescreen site table is loaded: the rules are asked only on the pages of listed sites, so the
// loop keeps its fast paths (target: at least 100 million). InterpStoreHeavy runs a loop of word,
// half and byte stores with every trace off and FMV quiet (/0) and with the write and MMIO history
// set up and committed as a session has it, its default ranges armed and FMV quiet off (/1: every
// store reaches the store hook);
// target: /1 at least 90 % of /0. InterpBlockObserver runs the busy loop with the debug server's
// block interest clear (/0: one flag test per block) and with a cycle watch armed on a PC the loop
// never reaches (/1: the block observer runs for every block); target: /1 at least 90 % of /0.
// InterpBlockMix runs many short loops (8 to 40 instructions, a few passes each) with cached blocks
// checked against RAM only when write tracking says their page changed, and, alternately in the
// same run, with every block's words compared at every entry; `over_word_compare` is the second
// CPU time over the first (target: at least 1.3).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdlib>

#include "psx_cpu.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/debug/debug_block_observer.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/debug_server_traces.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "tests/guest/guest_machine.h"

namespace {

constexpr double kConsoleInstructionsPerSecond = 33868800.0;

void run_busy_loop(benchmark::State& state, uint32_t rounds, const char* image = GUEST_BUSY_LOOP_BIN) {
    guest_test::GuestMachine m;
    if (!m.load_file(image)) {
        state.SkipWithError("guest image missing");
        return;
    }
    uint64_t insns = 0;
    for (auto _ : state) {
        const uint64_t before = g_dirty_ram_insns_run;
        benchmark::DoNotOptimize(m.run(guest_test::kGuestLoadAddress, rounds));
        insns += g_dirty_ram_insns_run - before;
    }
    state.counters["guest_insns_per_s"] = benchmark::Counter(static_cast<double>(insns), benchmark::Counter::kIsRate);
    state.counters["x_console_rate"] =
        benchmark::Counter(static_cast<double>(insns) / kConsoleInstructionsPerSecond, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(insns));
}

void BM_InterpretedBusyLoop(benchmark::State& state) { run_busy_loop(state, static_cast<uint32_t>(state.range(0))); }
BENCHMARK(BM_InterpretedBusyLoop)->Arg(2000)->Unit(benchmark::kMillisecond);

// The same loop with every pass's transfer on the run loop's own path (no block chaining), for
// comparison in the same run.
void BM_InterpretedBusyLoopUnchained(benchmark::State& state) {
    dirty_ram_set_block_chain(0);
    run_busy_loop(state, static_cast<uint32_t>(state.range(0)));
    dirty_ram_set_block_chain(1);
}
BENCHMARK(BM_InterpretedBusyLoopUnchained)->Arg(2000)->Unit(benchmark::kMillisecond);

// The same loop while a widescreen site table is loaded (one site, on a page outside the loop).
void BM_InterpretedBusyLoopWithSiteRules(benchmark::State& state) {
    const uint32_t site = 0x80180000;
    gpu_ws_set_cull_screen_x_sites(&site, 1);
    run_busy_loop(state, static_cast<uint32_t>(state.range(0)));
    gpu_ws_set_cull_screen_x_sites(nullptr, 0);
}
BENCHMARK(BM_InterpretedBusyLoopWithSiteRules)->Arg(2000)->Unit(benchmark::kMillisecond);

void InterpStoreHeavy(benchmark::State& state) {
    static CPUState traced{};
    const bool traces = state.range(0) != 0;
    if (traces) {
        debug_server_traces_attach(&traced);  // sets up the history once for the process
        debug_server_history_commit();        // as a session does when it starts
    }
    debug_server_set_fmv_quiet(traces ? 0 : 1);
    run_busy_loop(state, 500, GUEST_STORE_HEAVY_BIN);
    debug_server_set_fmv_quiet(0);
}
BENCHMARK(InterpStoreHeavy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void InterpBlockObserver(benchmark::State& state) {
    if (state.range(0)) cyc_watch_arm(0x801FFFF0, 0, 16);
    run_busy_loop(state, 2000);
    cyc_watch_clear();
}
BENCHMARK(InterpBlockObserver)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The thread's CPU time in seconds: the machine is shared, and time spent off the CPU is no cost.
double thread_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void InterpBlockMix(benchmark::State& state) {
    double seconds[2] = {0, 0};
    uint64_t insns = 0;
    for (auto _ : state) {
        for (int always = 0; always < 2; ++always) {
            guest_test::GuestMachine m;
            if (!m.load_file(GUEST_BLOCK_MIX_BIN)) {
                state.SkipWithError("guest image missing");
                return;
            }
            dirty_ram_set_block_recheck_always(always);
            const uint64_t before = g_dirty_ram_insns_run;
            const double t0 = thread_cpu_s();
            benchmark::DoNotOptimize(m.run(guest_test::kGuestLoadAddress, 3000));
            seconds[always] += thread_cpu_s() - t0;
            if (!always) insns += g_dirty_ram_insns_run - before;
        }
        dirty_ram_set_block_recheck_always(0);
    }
    state.counters["guest_insns_per_s"] = static_cast<double>(insns) / seconds[0];
    state.counters["word_compare_guest_insns_per_s"] = static_cast<double>(insns) / seconds[1];
    state.counters["over_word_compare"] = seconds[1] / seconds[0];
}
BENCHMARK(InterpBlockMix)->Unit(benchmark::kMillisecond);

}  // namespace
