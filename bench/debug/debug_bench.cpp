// The debug server's costs: a table "ping" (a bare line, so it runs on the emulation thread)
// round trip over loopback TCP with the emulation side polling as fast as the frame loop's safe
// points would (requests_per_s), the idle poll at a safe point when nothing is pending
// (polls_per_s), the store hook's common path (a RAM store on no watched page, with the default
// ranges armed: fingerprint, all-store ring, interest byte; target 50 M stores/s) and the
// dispatch hook with nothing armed (target 50 M dispatches/s), and one event-ring record as the
// devices and the interrupt check append them (target 50 M records/s).
#include <benchmark/benchmark.h>


#include <atomic>
#include <string>
#include <thread>

#include "psx_cpu.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/debug_server_traces.h"
#include "runtime/debug/event_ring.h"
#include "runtime/debug/fntrace.h"
#include "tests/debug/loopback_client.h"

namespace {

bool ping_once(int port) {
    std::string reply;
    return loopback_exchange(port, "ping\n", &reply) && !reply.empty();
}

void DebugPingRoundTrip(benchmark::State& state) {
    const int port = loopback_free_port();
    debug_server_init(port);
    std::atomic<bool> stop{false};
    std::thread emulation([&] {
        while (!stop.load(std::memory_order_relaxed)) debug_server_poll();
    });
    int64_t failed = 0;
    for (auto _ : state)
        if (!ping_once(port)) ++failed;
    stop = true;
    emulation.join();
    debug_server_shutdown();
    state.counters["requests_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["failed"] = double(failed);
}
BENCHMARK(DebugPingRoundTrip)->UseRealTime()->MinTime(1.0);

void DebugIdlePoll(benchmark::State& state) {
    debug_server_init(loopback_free_port());
    for (auto _ : state) debug_server_poll();
    debug_server_shutdown();
    state.counters["polls_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DebugIdlePoll)->MinTime(0.5);

void StoreHookCommonPath(benchmark::State& state) {
    static CPUState cpu{};
    debug_server_set_cpu(&cpu);
    debug_server_set_fmv_quiet(0);
    uint32_t addr = 0x100000, value = 0;
    for (auto _ : state) {
        // Words across a 64 KiB span of pages no default range touches.
        debug_server_trace_write_check(addr, value, value + 1, 4);
        addr = 0x100000 + ((addr + 4) & 0xFFFF);
        ++value;
    }
    debug_server_set_cpu(nullptr);
    state.counters["stores_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(StoreHookCommonPath)->MinTime(1.0);

void FntraceRecordUnarmed(benchmark::State& state) {
    static CPUState cpu{};
    fntrace_arm_clear();
    cpu.gpr[29] = 0x801FFF00;
    uint32_t pc = 0x80040000;
    for (auto _ : state) {
        fntrace_record(&cpu, pc);
        pc = 0x80040000 + ((pc + 0x40) & 0xFFFF);
    }
    state.counters["dispatches_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(FntraceRecordUnarmed)->MinTime(1.0);

void EventRingRecord(benchmark::State& state) {
    uint32_t aux = 0;
    for (auto _ : state) benchmark::DoNotOptimize(event_ring_record_aux(9, 0x10, ++aux));
    state.counters["event_ring_record"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(EventRingRecord)->MinTime(1.0);

}  // namespace
