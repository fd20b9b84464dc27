// debug_server_present.cpp — commands that read the presentation recorders back: present cadence
// ("perf"), input-to-present latency ("latency"), the GPU timeline ("gpu_timeline"), the frame
// trace ("frame_trace"), the frame loop's and the OpenGL renderer's present rings, the coherence
// ring, GPU frame cost, batching sites and the render-pass statistics, plus two render-pass
// controls. Sources only the OpenGL renderer feeds answer empty rings or zeros on the others.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/frame_rings.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/gpu/frame_trace.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_timeline.h"
#include "runtime/gpu/latency_ring.h"
#include "runtime/gpu/video_telemetry.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"

// The telemetry text is spliced in directly after the ok field, so the writer has to produce bare
// members such as "a":1,"b":2 without enclosing braces. Without a window_ms or reset in the
// request, both are passed on as 0.
void debug_cmd_perf(int id, const char* line) {
    char cadence[512];
    psx_video_telemetry_cadence_json(json_get_int(line, "window_ms", 0), json_get_int(line, "reset", 0), cadence,
                                     sizeof cadence);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, cadence);
}

// Answers with the summary alone unless raw is non-zero, in which case the per-frame dump is
// added. Both buffers are static and so shared between calls: two calls must not overlap, or one
// would overwrite the text the other is still sending.
void debug_cmd_latency(int id, const char* line) {
    static char summary[2048];
    latency_ring_summary_json(summary, sizeof summary, json_get_int(line, "window", 240));
    if (!json_get_int(line, "raw", 0)) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary);
        return;
    }
    // Kept static because 16 KB is a lot of stack for a handler, and filled just on the raw path.
    // The frame count comes from count (default 120), independent of the summary's window (default
    // 240).
    static char frames[16384];
    latency_ring_dump_json(frames, sizeof frames, json_get_int(line, "count", 120));
    // Sized for both buffers filled to the end plus the fixed wrapper. The keys and punctuation
    // with the longest possible id come to under 50 bytes, so the extra 64 cover them.
    DumpText t(sizeof summary + sizeof frames + 64);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, summary, frames);
    t.send();
}

// Lists timeline events whose frame lies in from..to, both ends included. The defaults cover the
// newest eight frames: with newest frame 500, to is 500 and from is 493. The total is read once,
// so events recorded while the reply is being built do not extend the scan.
void debug_cmd_gpu_timeline(int id, const char* line) {
    constexpr uint64_t kRing = 32768;
    // kBuffer is 80 bytes for each of the 4096 events plus 256 for the rest (327680 + 256). The
    // size is tested before an event is added, so the gap of 129 bytes above kLimit has to hold
    // one more event and the closing text.
    constexpr size_t kBuffer = 327936, kLimit = 327807;
    constexpr int kMaxEvents = 4096;
    const uint64_t total = gpu_timeline_total();
    GpuTimelineEvent e{};
    // An empty timeline, or a newest event that cannot be fetched, counts as frame 0. The total is
    // tested first because total - 1 would wrap to the largest 64-bit value when total is 0.
    const uint32_t newest = total && gpu_timeline_get(total - 1, &e) ? e.frame : 0;
    const int64_t to = json_get_int(line, "to", int(newest));
    int64_t from = json_get_int(line, "from", int(to - 7));
    // The clamp comes before the order check, so a window that starts below frame 0 is shortened
    // instead of refused: to = 3 gives from = -4, then 0. A negative to is still refused, since
    // from is at least 0 by then.
    if (from < 0) from = 0;
    if (from > to) return debug_server_send_error(id, "to < from");
    DumpText t(kBuffer);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    const uint64_t oldest = dump_oldest(total, kRing);
    // This reuses e, which is fine because the newest frame number was already copied out. The two
    // frame numbers in the reply describe what the ring holds, not the window asked for.
    const uint32_t oldest_frame = gpu_timeline_get(oldest, &e) ? e.frame : 0;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id, (unsigned long long)total,
          oldest_frame, newest);
    int listed = 0;
    // Walks from oldest to newest, so when more than 4096 events match, it is the earliest matches
    // that are listed. A narrower from/to window reaches the later ones.
    for (uint64_t s = oldest; s < total && listed < kMaxEvents && t.size() <= kLimit; ++s) {
        // Frames are compared as signed 64-bit values, so a 32-bit frame number above 2147483647
        // keeps its order against from and to. Skipped events do not raise listed, which also
        // decides whether a comma is needed.
        if (!gpu_timeline_get(s, &e) || int64_t(e.frame) < from || int64_t(e.frame) > to) continue;
        t.add("%s[%llu,%llu,%u,\"%s\",%u,%u]", listed ? "," : "", (unsigned long long)s, (unsigned long long)e.cycle,
              e.frame, gpu_timeline_kind_name(e.kind), uint32_t(e.a), uint32_t(e.b));
        ++listed;
    }
    t.add("],\"truncated\":%s}", listed == kMaxEvents ? "true" : "false");
    t.send();
}

// Exports the trace in two passes of the same writer: the first call, with no buffer, yields the
// length, and the second fills a buffer of that size. Both calls must get the same max, or the
// measured length would not fit the text.
void debug_cmd_frame_trace(int id, const char* line) {
    int max = json_get_int(line, "max", 240);
    // The writers take an unsigned limit, so a negative value has to be caught here: -1 would
    // otherwise turn into 4294967295.
    if (max < 0) max = 0;
    char format[32] = "json";
    json_get_str(line, "format", format);
    // The match is exact and case-sensitive. Any other text selects the plain JSON writer, while
    // the reply still echoes the text that format holds.
    const bool chrome = std::strcmp(format, "chrome") == 0;
    const auto writer = chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
    const int length = writer(nullptr, 0, unsigned(max));
    if (length <= 0) return debug_server_send_error(id, "frame trace export failed");
    // The extra byte holds the terminator, which the measured length leaves out; the second writer
    // call is given the same length + 1.
    char* trace = static_cast<char*>(std::malloc(size_t(length) + 1));
    if (!trace) return debug_server_send_error(id, "out of memory");
    writer(trace, length + 1, unsigned(max));
    // The format text can come from the request and goes back inside a JSON string, so a quote or
    // backslash in it would break the reply unless escaped.
    char escaped_format[80];
    json_escape_string(escaped_format, sizeof escaped_format, format);
    DumpText t(size_t(length) + 512);
    if (t.ok())
        t.add("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,"
              "\"format\":\"%s\",\"max\":%d,\"trace\":%s}",
              id, psx_frame_trace_enabled(), psx_frame_trace_capacity(),
              (unsigned long long)psx_frame_trace_committed(), (unsigned long long)psx_frame_trace_dropped(),
              (unsigned long long)psx_frame_trace_missing(), escaped_format, max, trace);
    // Freed before the second check of t, so the failure return and the normal path both release
    // the trace exactly once. This relies on add having already formatted the text into t, because
    // send runs after the free.
    std::free(trace);
    if (!t.ok()) return debug_server_send_error(id, "out of memory");
    t.send();
}

// ---- Present rings, GPU frame cost, batching sites, render passes -------------------------------

namespace {

// The newest n of a ring's total (n clamped to 1..cap): the first sequence to list.
uint64_t ring_first(uint64_t total, int n) { return uint64_t(n) < total ? total - uint64_t(n) : 0; }

// The position in the table is the recorded kind number, so entries must keep their order. The
// bound is a literal 4 and has to grow with the table; numbers outside it read "?".
const char* present_path_name(unsigned kind) {
    static const char* const names[] = {"blank", "native43", "wide", "canonical"};
    return kind < 4 ? names[kind] : "?";
}

// Names the kinds of the renderer's own ring, whose numbering differs from the host ring's: 0 is
// "vram" here but "blank" there. The two tables cannot be swapped.
const char* renderer_present_path_name(unsigned kind) {
    static const char* const names[] = {"vram", "wide", "cpu", "blank", "interp", "stereo", "geometry"};
    return kind < 7 ? names[kind] : "?";
}

// Kind 0 has no name of its own and reads "?", just as numbers from 12 upwards do, so real names
// start at index 1.
const char* coherence_kind_name(unsigned kind) {
    static const char* const names[] = {"?",    "flush",  "fill",   "copy_src", "copy", "draw",
                                        "pack", "ensure", "present", "upload",  "peek", "diff"};
    return kind < 12 ? names[kind] : "?";
}

}  // namespace

// Reads the ring kept by the host, through its service table. Either hook may be null: without a
// total the list is empty, and without a getter the total is still reported but no records follow.
void debug_cmd_present_ring(int id, const char* line) {
    const int n = dump_clamp(json_get_int(line, "n", 300), 1, 4096);
    const DebugHostServices* host = debug_server_host_services();
    const uint64_t total = host->present_ring_total ? host->present_ring_total() : 0;
    DumpText t(size_t(n) * 128 + 96);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (unsigned long long)total);
    // The budget is 128 bytes a record. Stopping 32 bytes below n * 128, in a buffer 96 bytes
    // above it, leaves at least 128 bytes for the last record and the closing brackets.
    const size_t limit = size_t(n) * 128 - 32;
    bool first = true;
    // With a total of 1000 and n = 300 the scan covers sequences 700 to 999; with a total of 50 it
    // covers 0 to 49.
    for (uint64_t s = ring_first(total, n); s < total && t.size() < limit; ++s) {
        PresentRingRecord r{};
        // A sequence the host cannot supply is skipped, leaving a gap in the listed numbers. That
        // is why the comma depends on first and not on the loop position.
        if (!host->present_ring_get || !host->present_ring_get(s, &r)) continue;
        // Records are sent as plain arrays, so a reader finds values by position. The constant 0
        // fills the ninth place and keeps the columns after it at their indices.
        t.add("%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%ld,%u,%u,%u,%u]", first ? "" : ",", (unsigned long long)s,
              r.ws_frame, present_path_name(r.kind), r.present_width, r.width, r.height, r.ws_mode, r.ws_native, 0u,
              long(r.since_event), r.nw_extra, r.counter_a, r.counter_b, r.recent);
        first = false;
    }
    t.add("]}");
    t.send();
}

// Reads the renderer's ring directly, not through the host services, so its sequence numbers are
// unrelated to those of present_ring. The reply also carries now_ms, the SDL millisecond clock at
// the time of the request.
void debug_cmd_gl_present_ring(int id, const char* line) {
    const int n = dump_clamp(json_get_int(line, "n", 300), 1, 4096);
    const uint64_t total = gr_counter(GPU_COUNTER_PRESENT_RECORDS);
    DumpText t(size_t(n) * 112 + 96);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id, (unsigned long long)total,
          unsigned(SDL_GetTicks()));
    const size_t limit = size_t(n) * 112 - 64;
    bool first = true;
    for (uint64_t s = ring_first(total, n); s < total && t.size() < limit; ++s) {
        PresRecord r{};
        // Records the renderer cannot return are passed over, and r starts zeroed for each
        // sequence so that nothing carries over from the previous one.
        if (!gr_present_record(s, &r)) continue;
        t.add("%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]", first ? "" : ",",
              (unsigned long long)s, r.frame, renderer_present_path_name(r.kind), r.ticks, r.vx, r.vy, r.vw, r.vh, r.x, r.y,
              r.w, r.h, r.probe_rg[0], r.probe_rg[1], r.probe_b, unsigned(r.gl_error), r.hr_rgb[0], r.hr_rgb[1],
              r.hr_rgb[2], r.hr_valid);
        first = false;
    }
    t.add("]}");
    t.send();
}

// The range n is applied before the frame filter, so it limits the events examined, not those
// listed: if n is 200 and 150 of them are older than frame_min, 50 remain.
void debug_cmd_gl_coh_ring(int id, const char* line) {
    const int n = dump_clamp(json_get_int(line, "n", 200), 1, 8192);
    const int frame_min = json_get_int(line, "frame_min", -1);
    const uint64_t total = gr_counter(GPU_COUNTER_COHERENCE_EVENTS);
    const size_t cap = size_t(n + 1) * 64;
    DumpText t(cap);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (unsigned long long)total);
    bool first = true;
    for (uint64_t s = ring_first(total, n); s < total && t.size() < cap - 128; ++s) {
        CohEvent e{};
        if (!gr_coherence_event(s, &e)) continue;
        // The default of -1 means no filter. The sign is tested before the cast because -1 as an
        // unsigned frame number would be 4294967295 and reject nearly everything.
        if (frame_min >= 0 && e.frame < uint32_t(frame_min)) continue;
        t.add("%s[%llu,%u,\"%s\",%d,%d,%d,%d]", first ? "" : ",", (unsigned long long)s, e.frame,
              coherence_kind_name(e.kind), e.x0, e.y0, e.x1, e.y1);
        first = false;
    }
    t.add("]}");
    t.send();
}

// This host keeps no frame-stamp ring: the reply has the ring's shape with nothing in it.
void debug_cmd_frame_wall_ring(int id, const char* line) {
    // Here n affects just the buffer size. The clamp keeps the allocation between 256 bytes and
    // about 8 MB, and 256 already hold the fixed reply.
    const int n = dump_clamp(json_get_int(line, "n", 20000), 1, 131072);
    DumpText t(size_t(n + 3) * 64);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    // The product is formed in double because a 64-bit integer could wrap: at 10 MHz, ticks times
    // a million overflow after about 21 days. A frequency of 0 gives a time of 0 instead of a
    // division by zero.
    const uint64_t f = SDL_GetPerformanceFrequency();
    const unsigned long long now_us =
        f ? (unsigned long long)(double(SDL_GetPerformanceCounter()) * 1e6 / double(f)) : 0ull;
    t.add("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"from\":0,\"now_us\":%llu,\"stride\":6,\"f\":[]}", id,
          now_us);
    t.send();
}

// Gathers three aggregates, for all samples, wide frames and 4:3 frames, chosen by -1, 1 and 0. No
// samples at all is an error, but either of the two subsets may be empty, so the ratios below
// guard their divisors.
void debug_cmd_frame_perf(int id, const char*) {
    GlPerfAggregate all{}, wide{}, a43{};
    const int samples = gr_perf_aggregate(-1, &all);
    if (samples <= 0)
        return debug_server_send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    const int wide_n = gr_perf_aggregate(1, &wide);
    const int a43_n = gr_perf_aggregate(0, &a43);
    double tex_frac = 0;
    gr_perf_prim_split(&tex_frac);
    GlBatchDiag b{};
    gr_batch_diag(&b);
    // Microseconds of scene GPU time per primitive: 4 ms over 2000 primitives gives 1000 * 4 /
    // 2000 = 2. An aggregate without primitives yields 0.
    const auto per_prim = [](const GlPerfAggregate& a) {
        return a.prims_avg > 0 ? 1000.0 * a.scene_gpu_ms_avg / a.prims_avg : 0.0;
    };
    // The share of the scene time left once the mirror passes are taken out: 5.0 ms less 1.2 ms
    // gives 3.8 ms. It is held at 0 should the mirror average exceed the scene average.
    const double canon = std::max(wide.scene_gpu_ms_avg - wide.mirror_gpu_ms_avg, 0.0);
    // Converted to microseconds per pass: 1.2 ms spread over 4 passes gives 300.
    const double mirror_pass = wide.mirror_passes_avg > 0 ? 1000.0 * wide.mirror_gpu_ms_avg / wide.mirror_passes_avg : 0.0;
    // The arguments must follow the format text one for one. batch_diag is the total followed by
    // reasons 0 to 7, and the wide and 4:3 sample counts are sent twice, at the top level and as n
    // in their own blocks.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%d,\"frames_4_3\":%d,\"tex_frac\":%.3f,\"ws_ablate\":%d,"
        "\"batch_diag\":[%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu],\"all\":{\"total_ms_avg\":%.3f,"
        "\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"present_gpu_ms_max\":%.3f,\"prims_avg\":%.0f},"
        "\"wide_16_9\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
        "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,\"mirror_passes_avg\":%.1f,"
        "\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,"
        "\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f},\"a4_3\":{\"n\":%d,\"total_ms_avg\":%.3f,"
        "\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,"
        "\"prims_avg\":%.0f,\"per_prim_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
        id, samples, wide_n, a43_n, tex_frac, gr_option(GPU_OPTION_WS_ABLATE, 0), (unsigned long long)b.total,
        (unsigned long long)b.reason[0], (unsigned long long)b.reason[1], (unsigned long long)b.reason[2],
        (unsigned long long)b.reason[3], (unsigned long long)b.reason[4], (unsigned long long)b.reason[5],
        (unsigned long long)b.reason[6], (unsigned long long)b.reason[7], all.total_ms_avg, all.total_ms_max,
        all.emu_cpu_ms_avg, all.present_wall_ms_avg, all.scene_gpu_ms_avg, all.scene_gpu_ms_max,
        all.present_gpu_ms_avg, all.present_gpu_ms_max, all.prims_avg, wide_n, wide.total_ms_avg, wide.emu_cpu_ms_avg,
        wide.scene_gpu_ms_avg, wide.scene_gpu_ms_max, wide.present_gpu_ms_avg, wide.prims_avg, per_prim(wide),
        wide.mirror_gpu_ms_avg, wide.mirror_gpu_ms_max, canon, wide.mirror_passes_avg, mirror_pass,
        wide.cpu_flush_ms_avg, wide.cpu_wide_ms_avg, wide.batches_avg, wide.wide_sets_avg, wide.fbo_creates_avg, a43_n,
        a43.total_ms_avg, a43.emu_cpu_ms_avg, a43.scene_gpu_ms_avg, a43.scene_gpu_ms_max, a43.present_gpu_ms_avg,
        a43.prims_avg, per_prim(a43), a43.cpu_flush_ms_avg, a43.batches_avg);
}

// Sends two lists of site and count pairs, kind 0 as "tex" and kind 1 as "flat". Both keys appear
// even when a list is empty.
void debug_cmd_batch_sites(int id, const char*) {
    // A pair takes at most 35 bytes: a comma, brackets, an 11-character site and a 20-digit count.
    // The text still to close after it needs at most 12, so the 64 bytes above kLimit suffice even
    // if the first list fills the buffer.
    constexpr size_t kBuffer = 8192, kLimit = 8128;
    DumpText t(kBuffer);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true", id);
    for (int kind = 0; kind < 2; ++kind) {
        int32_t sites[128];
        uint64_t counts[128];
        // The clamp ties the loop to the arrays: a negative result lists nothing, and a result
        // above 128 cannot lead to reads past their end.
        const int n = std::clamp(gr_batch_sites(kind, sites, counts, 128), 0, 128);
        t.add(",\"%s\":[", kind ? "flat" : "tex");
        for (int i = 0; i < n && t.size() < kLimit; ++i)
            t.add("%s[%d,%llu]", i ? "," : "", sites[i], (unsigned long long)counts[i]);
        t.add("]");
    }
    t.add("}");
    t.send();
}

// Merges several sources into one reply: the pass statistics, the last span failure, the two mod
// status calls and some counters held by the renderer. They are read one after another, not as a
// single snapshot.
void debug_cmd_render_pass_stats(int id, const char*) {
    RenderPassStats s{};
    render_pass_get_stats(&s);
    DirtyRamSpanFailure span{};
    dirty_ram_span_last_failure(&span);
    const unsigned status = unsigned(psx_mod_render_pass_status());
    // Starts as the JSON literal null and is replaced by an object when a failure is on record.
    // The reply inserts it without quotes, so it must be valid JSON in either case.
    char failure[2048] = "null";
    // A non-null reason marks that a failure was recorded; without one the remaining fields of the
    // attempt are not looked at.
    if (s.last_failure.reason) {
        const RenderPassAttempt& a = s.last_failure;
        const RenderPassGlDiag& g = a.gl;
        char reason[160], gl_reason[160], resource[160];
        json_escape_string(reason, sizeof reason, a.reason);
        // The GL part can lack a reason or resource although the attempt itself failed, so null
        // becomes an empty string before escaping.
        json_escape_string(gl_reason, sizeof gl_reason, g.reason ? g.reason : "");
        json_escape_string(resource, sizeof resource, g.resource ? g.resource : "");
        std::snprintf(failure, sizeof failure,
                      "{\"reason\":\"%s\",\"attempt\":%llu,\"plan\":%llu,\"guest_cycle\":%llu,\"status\":%u,"
                      "\"alpha_q16\":%u,\"struct_size\":%u,\"rect\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u},"
                      "\"gl\":{\"reason\":\"%s\",\"resource\":\"%s\",\"status\":%u,\"active\":%d,\"open_gen\":%d,"
                      "\"generation\":%d,\"valid\":%d,\"promoted\":%d,\"hr_scale\":%d,\"out_scale\":%d,"
                      "\"source_path\":%d,\"wide\":%d,\"requested_w\":%d,\"requested_h\":%d,\"capture_w\":%d,"
                      "\"capture_h\":%d,\"generation_rect\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d},"
                      "\"fbo_status\":%u,\"gl_error_before\":%u,\"gl_error\":%u}}",
                      reason, (unsigned long long)a.attempt, (unsigned long long)a.plan,
                      (unsigned long long)a.guest_cycle, a.status, a.alpha_q16, a.struct_size, a.x, a.y, a.w, a.h,
                      gl_reason, resource, unsigned(g.status), g.active, g.open_gen, g.generation, g.valid, g.promoted,
                      g.hr_scale, g.out_scale, g.source_path, g.wide, g.requested_w, g.requested_h, g.capture_w,
                      g.capture_h, g.generation_rect_x, g.generation_rect_y, g.generation_rect_w, g.generation_rect_h,
                      unsigned(g.fbo_status), unsigned(g.gl_error_before), unsigned(g.gl_error));
    }
    char detail[1153];
    json_escape_string(detail, sizeof detail, s.last_abort_detail);
    // The %llu format needs unsigned long long, while uint64_t is unsigned long on some platforms;
    // the cast keeps the variadic arguments matched on both.
    const auto u = [](uint64_t v) { return (unsigned long long)v; };
    // Frame images, presentation matching and cost tracking belong to planned passes, which this
    // renderer does not offer: those counters stay 0, as does the admission plan.
    DumpText t(8192);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    // The reply is one object built by three adds. The first two end with a comma and the last
    // closes the outer brace, so their order matters. vram_leaks is the sum of the pass
    // statistics' own count and the renderer's leak counter.
    t.add("{\"id\":%d,\"ok\":true,\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,\"passes\":%llu,"
          "\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,\"vram_leaks\":%llu,\"nesting_repairs\":%llu,"
          "\"device_reads\":%llu,\"last_device_read\":\"0x%08X\",\"last_device_read_width\":%u,\"verify_checks\":%llu,"
          "\"verify_mismatch\":%llu,\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,\"gpu\":%llu,"
          "\"other\":%llu},",
          id, u(s.plans), u(s.planned), u(s.wanted), u(s.refused), u(s.passes), u(s.aborted), u(s.discarded),
          u(s.watchdog), u(s.vram_leaks + gr_counter(GPU_COUNTER_PASS_LEAKS)), u(s.nesting_repairs), u(s.device_reads),
          s.last_device_read, s.last_device_read_width, u(s.verify_checks), u(s.verify_mismatch), u(s.dropped_spu),
          u(s.dropped_cd), u(s.dropped_timer), u(s.dropped_dma), u(s.dropped_gpu), u(s.dropped_other));
    // journaled and backups_reused come from renderer counters, not from s, and status is the
    // value read at the top of the handler.
    t.add("\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,\"avg_end_ms\":%.3f,"
          "\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu,\"disabled\":%d,\"promotions\":0,\"pass_presents\":0,"
          "\"blended_presents\":0,\"expired\":0,\"late_presents\":0,\"unmatched_flips\":0,\"early_presents\":0,"
          "\"cost_us\":0,\"cost_rewarms\":0,\"frame_images\":0,\"journaled\":%llu,\"image_textures\":0,"
          "\"image_bytes\":0,\"status\":%u,\"backups_reused\":%llu,\"pass_attempts\":%llu,\"argument_refused\":%llu,"
          "\"status_refused\":%llu,\"begin_refused\":%llu,\"checkpoint_refused\":%llu,\"spans\":%llu,"
          "\"span_failures\":%llu,\"local_views\":%llu,\"local_attempts\":%llu,\"local_status\":%d,",
          s.last_pass_ms, s.avg_pass_ms, s.avg_begin_ms, s.avg_guest_ms, s.avg_end_ms, s.avg_restore_ms,
          u(s.guest_cycles_last), s.disabled, u(gr_counter(GPU_COUNTER_PASS_JOURNALED)), status,
          u(gr_counter(GPU_COUNTER_PASS_BACKUPS_REUSED)), u(s.pass_attempts), u(s.argument_refused), u(s.status_refused),
          u(s.begin_refused), u(s.checkpoint_refused), u(s.spans), u(s.span_failures), u(s.local_views),
          u(s.local_attempts), psx_mod_render_local_view_status());
    // Some keys differ from the fields behind them: "stop" carries span.end and "after" carries
    // span.nested_pc. The failure text goes in unquoted because it is already JSON, while the
    // abort detail is an escaped string within quotes.
    t.add("\"admission\":{\"plans\":0,\"frame\":0,\"zero_credit_refusals\":0,\"idle_ms\":0.000,\"present_ms\":0.000,"
          "\"prior_pass_ms\":0.000,\"present_reserve_ms\":0.000,\"spare_ms\":0.000,\"frame_ms\":0.000,"
          "\"cost_ms\":0.000,\"budget_ms\":0.000,\"wanted\":0,\"planned\":0},\"last_failure\":%s,"
          "\"last_abort_detail\":\"%s\",\"span_fail\":{\"reason\":%u,\"pc\":\"0x%08X\",\"start\":\"0x%08X\","
          "\"stop\":\"0x%08X\",\"ra\":\"0x%08X\",\"after\":\"0x%08X\",\"insns\":%llu}}",
          failure, detail, span.reason, span.pc, span.start, span.end, span.ra, span.nested_pc, u(span.insns));
    t.send();
}

// A missing or empty path is an error even though the path is not used beyond this check. The
// count defaults to 1.
void debug_cmd_render_pass_dump(int id, const char* line) {
    char path[400] = "";
    if (!json_get_str(line, "path", path) || !path[0]) return debug_server_send_error(id, "missing path");
    // This renderer dumps no passes; the request is acknowledged with its count, unchanged.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, json_get_int(line, "count", 1));
}

// Without an on value the command switches refusal on; 0 switches it off, and any other number,
// such as 5, is reduced to 1. The status is read after the switch, so the reply shows it as it
// stands with the new setting.
void debug_cmd_render_pass_refuse(int id, const char* line) {
    const int on = json_get_int(line, "on", 1) != 0;
    gr_pass_force_refuse(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%u}", id, on,
                          unsigned(psx_mod_render_pass_status()));
}
