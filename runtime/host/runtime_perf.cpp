// runtime_perf.cpp — the execution counters and the cadence line (see runtime_perf.h).
//
// The line's audio, OpenGL and overlay-load-time fields read 0 here: this build's audio output,
// OpenGL renderer and overlay loader keep no such statistics for it.
#include "runtime/host/runtime_perf.h"

#include <cstdio>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/frame_count.h"
#include "runtime/host/frame_diag.h"
#include "runtime/native/overlay_autocapture.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/platform/clock.h"

namespace {

// The totals as they stood at the last printed line, or at the first tick. The sources keep
// running totals, so each line reports the difference between two of these.
struct Baseline {
    bool have;
    // frame is a count; the section totals from guest_work on are in platform clock ticks, like
    // time, and need the clock's frequency to become milliseconds.
    uint64_t time, frame, guest_work, pacer, canonical, autocapture, provider_poll;
    RuntimePerfCounters c;
};
Baseline s_base;

}  // namespace

extern "C" {

// The structure is cleared first, so the fields that are not filled below, such as overlay_loads,
// read 0.
void runtime_perf_counters_get(RuntimePerfCounters* out) {
    if (!out) return;
    *out = RuntimePerfCounters{};
    out->canonical_ticks = g_runtime_perf.present;
    out->sim_ticks = g_runtime_perf.guest_work;
    out->dirty_insns = g_dirty_ram_insns_run;
    out->dirty_dispatches = g_dirty_window_dispatches;
    out->overlay_native = g_overlay_dispatch_stats.native;
    out->overlay_interp = g_overlay_dispatch_stats.interpreted;
    out->overlay_stale = g_overlay_dispatch_stats.blocked_stale;
    out->overlay_revalidations = uint32_t(g_overlay_dispatch_stats.revalidations);
    // The status call also reports whether capture is enabled; that value has no place in the
    // snapshot and is dropped.
    int enabled = 0;
    overlay_autocapture_get_status(&enabled, &out->capture_triggers, &out->last_dispatch_delta);
    out->capture_overlays = int32_t(overlay_capture_count());
}

void runtime_perf_diag_reset(void) { s_base = Baseline{}; }

int runtime_perf_diag_tick(uint32_t interval_ms) {
    const RuntimePerf& rp = g_runtime_perf;
    if (!rp.enabled) return 0;
    const uint64_t now = platform_clock_ticks();
    const uint64_t freq = platform_clock_frequency();
    // The interval is converted to ticks, multiplying first to keep precision: 5,000 ms at
    // 1,000,000 ticks per second is 5,000,000 ticks. Without a baseline the test is passed over,
    // so the first tick can record one.
    if (s_base.have && now - s_base.time < uint64_t(interval_ms) * freq / 1000) return 0;
    // The values are positional and must follow the order of the fields in Baseline; rp.present
    // lands in canonical.
    Baseline b{true, now, s_frame_count, rp.guest_work, rp.pacer, rp.present, rp.autocapture, rp.provider_poll, {}};
    runtime_perf_counters_get(&b.c);
    if (!s_base.have) {
        s_base = b;
        return 0;
    }
    const Baseline& a = s_base;
    // Rates use the time that really passed, not the nominal interval, so a late tick does not
    // inflate them.
    const double e = double(now - a.time) / double(freq);
    // The test for zero elapsed time avoids a division by zero when two ticks read the same clock
    // value with an interval of 0.
    auto per_s = [&](uint64_t x, uint64_t y) { return e > 0 ? double(y - x) / e : 0.0; };
    // Turns ticks into milliseconds of work per second of real time. At 1,000,000 ticks per
    // second, 2,500,000 ticks of work over 5 s are 2,500 ms, or 500 ms/s, half of the elapsed
    // time.
    auto ms_per_s = [&](uint64_t x, uint64_t y) { return e > 0 ? double(y - x) * 1000.0 / double(freq) / e : 0.0; };
    // Arguments and format must stay in step when a field is added or removed. last_dispatch_delta
    // is printed as it stands, not as a difference from the baseline.
    std::printf("vessik: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, overflows=+%llu, "
                "corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f draw=%.1f ms/s; "
                "work guest=%.1f pacer=%.1f canonical=%.1f sim=%.1f autocapture=%.1f provider_poll=%.1f ms/s, "
                "dirty=%.0f insn/s %.0f dispatch/s; overlay native=+%llu interp=+%llu "
                "hot_native_owner=0x%08X/activations>=+%llu shadow=+%llu div=+%llu first_div=0x%08X loads=+%u "
                "revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; capture triggers=+%u overlays=+%d "
                "last_dispatch_delta=%llu\n",
                per_s(a.frame, b.frame), 0.0, 0.0, 0ull, 0ull, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                ms_per_s(a.guest_work, b.guest_work), ms_per_s(a.pacer, b.pacer), ms_per_s(a.canonical, b.canonical),
                ms_per_s(a.guest_work, b.guest_work), ms_per_s(a.autocapture, b.autocapture),
                ms_per_s(a.provider_poll, b.provider_poll), per_s(a.c.dirty_insns, b.c.dirty_insns),
                per_s(a.c.dirty_dispatches, b.c.dirty_dispatches),
                (unsigned long long)(b.c.overlay_native - a.c.overlay_native),
                (unsigned long long)(b.c.overlay_interp - a.c.overlay_interp), 0u, 0ull, 0ull, 0ull, 0u,
                b.c.overlay_loads - a.c.overlay_loads, b.c.overlay_revalidations - a.c.overlay_revalidations, 0.0, 0.0,
                0.0, b.c.capture_triggers - a.c.capture_triggers, b.c.capture_overlays - a.c.capture_overlays,
                (unsigned long long)b.c.last_dispatch_delta);
    // Makes the line appear at once when standard output is a pipe or a file, which is otherwise
    // buffered.
    std::fflush(stdout);
    // The snapshot just printed becomes the next baseline, so successive lines cover adjoining
    // spans with no gap or overlap.
    s_base = b;
    return 1;
}

}  // extern "C"
