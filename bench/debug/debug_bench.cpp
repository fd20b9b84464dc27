// The debug server's costs: a table "ping" (a bare line, so it runs on the emulation thread)
// round trip over loopback TCP with the emulation side polling as fast as the frame loop's safe
// points would (requests_per_s), the idle poll at a safe point when nothing is pending
// (polls_per_s), the store hook's common path (a RAM store on no watched page, with the default
// ranges armed: fingerprint, all-store ring, interest byte; target 50 M stores/s) and the
// dispatch hook with nothing armed (target 50 M dispatches/s); a GPU timeline note and a
// present-interval record (targets 20 M events/s each, one core). The host sampler's cost on the
// thread it samples: the same guest-like loop (an interpreter-shaped loop over 2 MiB of "RAM")
// without (GuestLoopSampler/0) and with (/1) the 1 kHz sampler, in that order, in one run (target:
// /1 keeps 95 % of /0's guest_ops_per_s); and one freeze heartbeat tick with its file (target
// 1,000/s); one event-ring record as the devices and the interrupt check append them (target 50 M
// records/s). MmioReadNoServer: a word read of I_STAT through the I/O read path with the history set
// up and no server listening, against the same path compiled without the read hook, alternately in
// one run; `over_unhooked` is the hooked path's reads per second over the unhooked one's (target:
// at least 0.98).
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <string>
#include <thread>

#include "psx_cpu.h"
#include "runtime/core/memory_io.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/debug_server_traces.h"
#include "runtime/core/event_ring.h"
#include "runtime/debug/fntrace.h"
#include "runtime/gpu/gpu_timeline.h"
#include "runtime/gpu/video_telemetry.h"
#include "runtime/debug/freeze_heartbeat.h"
#include "runtime/debug/host_sampler.h"
#include "tests/support/test_files.h"

#include <filesystem>
#include <vector>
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

void MmioReadNoServer(benchmark::State& state) {
    static CPUState cpu{};
    debug_server_set_cpu(&cpu);
    debug_server_set_fmv_quiet(0);
    // Thread CPU time: the machine is shared, and time spent off the CPU is no cost.
    auto cpu_s = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    };
    constexpr int kReads = 4096;
    double seconds[2] = {0, 0};
    uint32_t sink = 0;
    for (auto _ : state) {
        for (int hooked = 1; hooked >= 0; --hooked) {
            const double t0 = cpu_s();
            if (hooked)
                for (int i = 0; i < kReads; ++i) sink += psx_io_read_word(0x1F801070);
            else
                for (int i = 0; i < kReads; ++i) sink += psx_io_read_word_without_trace_hook(0x1F801070);
            seconds[hooked] += cpu_s() - t0;
        }
    }
    benchmark::DoNotOptimize(sink);
    debug_server_set_cpu(nullptr);
    const double reads = double(state.iterations()) * kReads;
    state.counters["reads_per_s"] = reads / seconds[1];
    state.counters["unhooked_reads_per_s"] = reads / seconds[0];
    state.counters["over_unhooked"] = seconds[0] / seconds[1];
}
BENCHMARK(MmioReadNoServer)->MinTime(1.0);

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

void GpuTimelineNote(benchmark::State& state) {
    int a = 0;
    for (auto _ : state) {
        gpu_timeline_note(9, a, a + 1);
        ++a;
    }
    state.counters["events_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(GpuTimelineNote)->MinTime(1.0);

// A successful present 16.7 ms after the last: one interval into the cadence ring.
void PresentIntervalRecord(benchmark::State& state) {
    uint64_t t = 1;
    for (auto _ : state) psx_video_telemetry_present_at(1, t += 16667);
    state.counters["records_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PresentIntervalRecord)->MinTime(1.0);
// A loop shaped like interpreted guest code: fetch a word, decode, load or store RAM, branch.
void GuestLoopSampler(benchmark::State& state) {
    if (state.range(0)) host_sampler_start();  // samples this thread from now on, for the process
    static std::vector<uint32_t> ram(512 * 1024);
    uint32_t pc = 0, acc = 1;
    uint64_t ops = 0;
    for (auto _ : state) {
        for (int i = 0; i < 4096; ++i) {
            const uint32_t insn = ram[pc] ^ (acc * 2654435761u);
            const uint32_t addr = (insn >> 6) & (512 * 1024 - 1);
            if (insn & 1) ram[addr] = acc;
            else acc += ram[addr];
            pc = (pc + 1 + (acc & 3)) & (512 * 1024 - 1);
        }
        ops += 4096;
    }
    benchmark::DoNotOptimize(acc);
    state.counters["guest_ops_per_s"] = benchmark::Counter(double(ops), benchmark::Counter::kIsRate);
    state.counters["samples"] = double(host_sampler_seq());
}
BENCHMARK(GuestLoopSampler)->Arg(0)->Arg(1)->MinTime(2.0);

void HeartbeatTick(benchmark::State& state) {
    TempDir dir("vessik-bench-heartbeat");
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    freeze_heartbeat_reset_for_tests();
    for (auto _ : state) heartbeat_write();
    std::filesystem::current_path(was);
    state.counters["ticks_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(HeartbeatTick)->UseRealTime()->MinTime(1.0);

void EventRingRecord(benchmark::State& state) {
    uint32_t aux = 0;
    for (auto _ : state) benchmark::DoNotOptimize(event_ring_record_aux(9, 0x10, ++aux));
    state.counters["event_ring_record"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(EventRingRecord)->MinTime(1.0);

}  // namespace
