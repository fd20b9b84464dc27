// Hook dispatch on the interpreter's guest loop (the busy loop of bench/interp): the price the
// dispatcher and the interpreter pay for the mods' hook counts.
//   - DispatchNoHooks: the loop with the mod runtime holding no active hook, against the same loop
//     run exactly as bench/interp runs it, both timed in each iteration; `ratio_vs_plain` is the
//     no-hook speed over the plain speed (target: at least 0.95).
//   - DispatchHooks: the loop while 100 function-entry hooks sit at addresses the loop never
//     enters, against the loop without hooks, both timed in each iteration; `ratio` is the hooked
//     speed over the no-hook speed (target: at least 0.9). That loop makes no call, so it shows the
//     interpreter's per-instruction tests; DispatchHooks/1 runs a loop that calls a function on
//     every step, where each interpreted call also looks its callee up among the hooks.
// Guest instructions per second of each side are reported as counters. One core; run pinned.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/mods/mod_hooks_internal.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "tests/guest/guest_machine.h"

namespace {

constexpr uint32_t kRounds = 2000;

void idle_entry(CPUState*, uint32_t) {}

// Seconds and guest instructions of one run of the loop.
struct Timed {
    double seconds = 0;
    uint64_t insns = 0;
};

Timed run_once(guest_test::GuestMachine& m) {
    const uint64_t before = g_dirty_ram_insns_run;
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(m.run(guest_test::kGuestLoadAddress, kRounds));
    const auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(t1 - t0).count(), g_dirty_ram_insns_run - before};
}

// Runs both sides alternately in every iteration; `prepare(true)` sets the measured side up,
// `prepare(false)` the reference side.
template <typename Prepare>
void compare(benchmark::State& state, Prepare prepare, const char* ratio_name, const char* image = GUEST_BUSY_LOOP_BIN) {
    guest_test::GuestMachine m;
    if (!m.load_file(image)) {
        state.SkipWithError("guest image missing");
        return;
    }
    Timed side, reference;
    for (auto _ : state) {
        prepare(false);
        const Timed r = run_once(m);
        prepare(true);
        const Timed s = run_once(m);
        reference.seconds += r.seconds;
        reference.insns += r.insns;
        side.seconds += s.seconds;
        side.insns += s.insns;
    }
    prepare(false);
    const double side_rate = side.seconds > 0 ? double(side.insns) / side.seconds : 0;
    const double reference_rate = reference.seconds > 0 ? double(reference.insns) / reference.seconds : 0;
    state.counters["guest_insns_per_s"] = side_rate;
    state.counters["reference_guest_insns_per_s"] = reference_rate;
    state.counters[ratio_name] = reference_rate > 0 ? side_rate / reference_rate : 0;
}

// The plain side runs with the mod runtime's hook state as bench/interp sees it (never touched);
// the no-hook side after an activation-style rebuild from a plan without hooks.
void DispatchNoHooks(benchmark::State& state) {
    static const std::vector<VessikV4::ModResolution::Plugin> none;
    compare(
        state,
        [](bool measured) {
            if (measured) {
                VessikV4::clear_function_entry_hooks();
                VessikV4::build_active_hooks(none);
            }
        },
        "ratio_vs_plain");
}
BENCHMARK(DispatchNoHooks)->Unit(benchmark::kMillisecond)->MinTime(2);

void DispatchHooks(benchmark::State& state) {
    static std::vector<VessikV4::ModResolution::Plugin> plugins;
    if (plugins.empty()) {
        VessikV4::ModResolution::Plugin p;
        p.id = "bench.entry-hooks";
        plugins.push_back(p);
        for (uint32_t i = 0; i < 100; ++i)
            VessikV4::mod_register_function_entry_plugin(p.id, 0x80100000 + 0x40 * i, idle_entry);
    }
    compare(
        state,
        [](bool measured) {
            VessikV4::clear_function_entry_hooks();
            if (measured) VessikV4::build_active_hooks(plugins);
        },
        "ratio", state.range(0) == 0 ? GUEST_BUSY_LOOP_BIN : GUEST_CALL_LOOP_BIN);
    VessikV4::clear_function_entry_hooks();
}
BENCHMARK(DispatchHooks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
