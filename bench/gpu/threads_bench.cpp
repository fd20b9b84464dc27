// The render thread's command ring and the present thread.
//
// RenderRing: the emulation thread records 32-byte payloads carrying a sequence number while the
// render thread checks it, with a frame mark every 1024 records (frames_ahead 2), over a 1 MiB and
// the renderer's 32 MiB ring. items_per_second counts records (wall time: two threads work);
// ring_full_waits and backpressure_waits count the producer's waits for room and for the frames-ahead
// limit. Target, pinned to two cores (taskset -c N,M): at least 40 M records a second on quiet cores
// and 20 M on a loaded machine.
// PresentRoundTrip: one submit at a time, drained before the next; submit_to_present_ns is the
// mean time from pt_submit to the start of the present callback, items_per_second counts presents.
#include "runtime/gpu/present_thread.h"
#include "runtime/gpu/render_thread.h"

#include "runtime/platform/clock.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>

namespace {

// On a cache line of its own: the render thread writes it at every record, and sharing a line with
// the producer's locals (as it did on the stack, next to `words`) would make the benchmark measure
// that line going back and forth between the two cores instead of the ring.
struct alignas(64) SequenceCheck {
    uint32_t expected = 0;
    uint64_t faults = 0;
};

void check_sequence(void* user, const RenderRingRecordHeader*, const void* payload) {
    auto* c = static_cast<SequenceCheck*>(user);
    uint32_t seq;
    std::memcpy(&seq, payload, sizeof seq);
    if (seq != c->expected) c->faults++;
    c->expected = seq + 1;
}

void no_context(void*, int) {}

void RenderRing(benchmark::State& state) {
    SequenceCheck check;
    RenderThreadConfig cfg;
    cfg.ring_bytes = static_cast<uint64_t>(state.range(0));
    cfg.frames_ahead = 2;
    cfg.exec = check_sequence;
    cfg.ctx = no_context;
    cfg.user = &check;
    if (!rt_start(&cfg)) {
        state.SkipWithError("rt_start refused");
        return;
    }
    uint32_t words[8] = {};
    uint32_t seq = 0;
    for (auto _ : state) {
        void* p = rt_cmd_begin(1, 0, sizeof words);
        words[0] = seq;
        std::memcpy(p, words, sizeof words);
        rt_cmd_commit();
        if ((++seq & 1023) == 0) rt_frame_end();
    }
    rt_drain();
    RenderThreadStats s;
    rt_get_stats(&s);
    rt_stop();
    if (check.faults != 0 || check.expected != seq) state.SkipWithError("the render thread saw a broken sequence");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["ring_full_waits"] = static_cast<double>(s.ring_full_waits);
    state.counters["backpressure_waits"] = static_cast<double>(s.backpressure_waits);
}
BENCHMARK(RenderRing)->Arg(1 << 20)->Arg(32 << 20)->UseRealTime();

struct Latency {
    std::atomic<uint64_t> total_ns{0};
    std::atomic<uint64_t> count{0};
};

int context_ok(void*, int) { return 1; }

uint64_t note_latency(void* user, int, uint64_t submitted_ns) {
    auto* l = static_cast<Latency*>(user);
    l->total_ns += platform_clock_ns() - submitted_ns;
    l->count += 1;
    return 0;
}

void PresentRoundTrip(benchmark::State& state) {
    Latency latency;
    PresentThreadConfig cfg;
    cfg.slots = static_cast<int32_t>(state.range(0));
    cfg.ctx = context_ok;
    cfg.present = note_latency;
    cfg.user = &latency;
    if (!pt_start(&cfg)) {
        state.SkipWithError("pt_start refused");
        return;
    }
    for (auto _ : state) {
        pt_submit(platform_clock_ns(), nullptr, nullptr);
        pt_drain();
    }
    pt_stop();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    const uint64_t n = latency.count.load();
    state.counters["submit_to_present_ns"] = n ? static_cast<double>(latency.total_ns.load()) / n : 0.0;
}
BENCHMARK(PresentRoundTrip)->Arg(2)->Arg(4)->UseRealTime();

}  // namespace
