// frame_diag.cpp — frame diagnostics and trace rings (see frame_diag.h).
#include "runtime/host/frame_diag.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/config/audio_sync.h"
#include "runtime/config/env/env_record.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/core/host_span_ring.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/latency_ring.h"
#include "runtime/gpu/video_telemetry.h"
#include "runtime/host/runtime_perf.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/gpu/widescreen/ws_present.h"
#include "runtime/host/audio_output.h"
#include "runtime/state/launch_timing.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/resolution.h"
#include "runtime/host/session.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/platform/psx_sdl_audio.h"
#include "runtime/ui/osd.h"

extern "C" {
RuntimePerf g_runtime_perf;
uint64_t g_frame_report_wait_ticks;
int s_fps_telemetry_enabled = -1;
uint64_t s_fps_last_time, s_fps_last_frame;
uint64_t s_np_guest_ticks, s_np_admit_ticks, s_np_timing_frames;
StackProfSample g_stack_prof[kStackProfRingSize];
uint32_t g_stack_prof_seq;
uint32_t g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb;
}

namespace {

PresentRingRecord s_pres_ring[kPresentRingSize];
uint64_t s_pres_ring_total;
LoadTransitionRecord s_load_transitions[kLoadTransitionRingSize];
uint64_t s_load_transition_total;
int prev_read = -1, prev_load = -1, prev_turbo = -1;
std::string s_fps_base_title;

// What the benchmark window compares between its start and end frames.
struct PerfSnapshot {
    uint64_t frame, wall, guest_work, pacer, autocapture, provider_poll;
    RuntimePerfCounters c;
};
PerfSnapshot s_bench_baseline;
// The crash report and the debug server read the stack profile through this hook.
const bool s_stack_profile_hooked = (g_psx_stack_profile_json = stack_profile_json, true);

// The debug server's "host_launch_timings" entries: each record as one JSON object.
size_t launch_timings_json(int count, char* buf, size_t size, uint64_t* total, uint64_t* overwritten) {
    static VessikV4::HostLaunchTimingRecord records[VessikV4::kHostLaunchTimingCapacity];
    const size_t n = host_launch_timing_snapshot(records, count > 0 ? size_t(count) : 0, total, overwritten);
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    size_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
        const VessikV4::HostLaunchTimingRecord& r = records[i];
        char package[385], feature[385];
        json_escape_string(package, sizeof package, r.package);
        json_escape_string(feature, sizeof feature, r.feature);
        const int w = std::snprintf(buf + pos, size - pos,
                                    "%s{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\",\"start_us\":%llu,"
                                    "\"duration_us\":%llu,\"ok\":%u,\"package\":\"%s\",\"feature\":\"%s\",\"labels_truncated\":%u}",
                                    i ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.scope_id,
                                    (unsigned long long)r.parent_id, host_launch_timing_stage_name(r.stage),
                                    (unsigned long long)r.start_us, (unsigned long long)r.duration_us, r.ok, package,
                                    feature, r.labels_truncated);
        if (w < 0 || pos + size_t(w) >= size) {
            buf[pos] = '\0';  // an entry that does not fit is left out whole
            break;
        }
        pos += size_t(w);
    }
    return pos;
}

const bool s_launch_timings_hooked = (g_host_launch_timings_json = launch_timings_json, true);

PerfSnapshot perf_snapshot(uint64_t frames, uint64_t now) {
    PerfSnapshot p{};
    p.frame = frames;
    p.wall = now;
    p.guest_work = g_runtime_perf.guest_work;
    p.pacer = g_runtime_perf.pacer;
    p.autocapture = g_runtime_perf.autocapture;
    p.provider_poll = g_runtime_perf.provider_poll;
    runtime_perf_counters_get(&p.c);
    return p;
}

void print_bench_line(const PerfSnapshot& a, const PerfSnapshot& b) {
    const RuntimePerf& rp = g_runtime_perf;
    auto ms = [&](uint64_t t0, uint64_t t1) { return double(t1 - t0) * 1000.0 / double(rp.frequency); };
    std::printf("[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f canonical_ms=%.3f "
                "sim_ms=%.3f autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
                "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
                "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
                "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
                (unsigned long long)rp.bench_start, (unsigned long long)rp.bench_end,
                (unsigned long long)(b.frame - rp.bench_start), ms(a.wall, b.wall), ms(a.guest_work, b.guest_work),
                ms(a.pacer, b.pacer), ms(a.c.canonical_ticks, b.c.canonical_ticks), ms(a.c.sim_ticks, b.c.sim_ticks),
                ms(a.autocapture, b.autocapture), ms(a.provider_poll, b.provider_poll),
                (unsigned long long)(b.c.dirty_insns - a.c.dirty_insns),
                (unsigned long long)(b.c.dirty_dispatches - a.c.dirty_dispatches),
                (unsigned long long)(b.c.overlay_native - a.c.overlay_native),
                (unsigned long long)(b.c.overlay_interp - a.c.overlay_interp), b.c.overlay_loads - a.c.overlay_loads,
                b.c.overlay_invalidations - a.c.overlay_invalidations, b.c.overlay_unregistered - a.c.overlay_unregistered,
                (unsigned long long)(b.c.overlay_stale - a.c.overlay_stale),
                b.c.overlay_revalidations - a.c.overlay_revalidations, b.c.capture_triggers - a.c.capture_triggers,
                b.c.capture_overlays - a.c.capture_overlays, (unsigned long long)b.c.last_dispatch_delta);
    std::fflush(stdout);
}


// A sequence number is readable while it is written and at most one ring length behind the total.
bool readable(uint64_t seq, uint64_t total, uint64_t size) { return seq < total && total - seq <= size; }

uint16_t sat16(uint64_t v) { return v > 0xFFFF ? 0xFFFF : uint16_t(v); }

bool parse_u64(const char* s, const char** end, uint64_t* out) {
    if (!s || *s < '0' || *s > '9') return false;
    errno = 0;
    char* e = nullptr;
    const unsigned long long v = std::strtoull(s, &e, 10);
    if (errno == ERANGE) return false;
    *out = v;
    *end = e;
    return true;
}

}  // namespace

extern "C" {

// ---- Rings -----------------------------------------------------------------------------------------
PresentRingRecord* present_ring_commit(uint8_t kind, uint16_t width, uint16_t height, uint16_t present_width) {
    PresentRingRecord& r = s_pres_ring[s_pres_ring_total % kPresentRingSize];
    WsDebugInfo d{};
    gpu_ws_get_debug(&d);
    const int extra = ws_nw_extra();
    r = PresentRingRecord{};
    r.ws_frame = uint32_t(d.frame);
    r.width = width;
    r.height = height;
    r.present_width = present_width;
    r.nw_extra = uint16_t(extra < 0 ? 0 : extra > 0xFFFF ? 0xFFFF : extra);
    r.kind = kind;
    r.ws_mode = d.game_mode;
    r.ws_native = uint8_t(d.native_43);
    // The last wide event: the latest frame of sustained overhanging geometry.
    const int64_t since = int64_t(uint32_t(d.frame) - d.sust_ovh_stamp);
    r.since_event = (since > INT32_MAX || since < INT32_MIN) ? 0x7FFFFFFF : int32_t(since);
    r.counter_a = sat16(d.ovh_prev);
    r.counter_b = sat16(d.gte_prev_verts);
    r.recent = d.backdrop_sustained ? 1 : 0;
    ++s_pres_ring_total;
    return &r;
}

uint64_t present_ring_total(void) { return s_pres_ring_total; }

bool present_ring_get(uint64_t seq, PresentRingRecord* out) {
    if (!out || !readable(seq, s_pres_ring_total, kPresentRingSize)) return false;
    *out = s_pres_ring[seq % kPresentRingSize];
    return true;
}

void load_transition_note(uint32_t frame, bool read_active, bool loading, bool turbo, uint32_t data_reads) {
    if (int(read_active) == prev_read && int(loading) == prev_load && int(turbo) == prev_turbo) return;
    prev_read = read_active;
    prev_load = loading;
    prev_turbo = turbo;
    LoadTransitionRecord& r = s_load_transitions[s_load_transition_total % kLoadTransitionRingSize];
    r.frame = frame;
    r.ticks_ms = SDL_GetTicks();
    r.data_reads = sat16(data_reads);
    r.read_active = read_active;
    r.loading = loading;
    r.turbo = turbo;
    ++s_load_transition_total;
}

uint64_t load_transition_total(void) { return s_load_transition_total; }

bool load_transition_get(uint64_t seq, LoadTransitionRecord* out) {
    if (!out || !readable(seq, s_load_transition_total, kLoadTransitionRingSize)) return false;
    *out = s_load_transitions[seq % kLoadTransitionRingSize];
    return true;
}

void stack_profile_note(uint32_t frame, uintptr_t base, uintptr_t local) {
    const uint32_t used = local < base ? uint32_t((base - local) >> 10) : 0;
    g_stack_frame_now = frame;
    g_stack_used_now_kb = used;
    g_stack_used_max_kb = std::max(g_stack_used_max_kb, used);
    if (frame % 128 == 0) g_stack_prof[g_stack_prof_seq++ % kStackProfRingSize] = StackProfSample{frame, used};
}

int stack_profile_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    const uint32_t count = g_stack_prof_seq < kStackProfRingSize ? g_stack_prof_seq : kStackProfRingSize;
    int pos = std::snprintf(buf, size_t(size), "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                            g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb, 128u, count);
    if (pos < 0 || pos + 3 > size) return 0;
    for (uint32_t k = 0; k < count && size - pos >= 48; ++k) {
        const StackProfSample& s = g_stack_prof[(g_stack_prof_seq - count + k) % kStackProfRingSize];
        pos += std::snprintf(buf + pos, size_t(size - pos), "%s{\"f\":%u,\"kb\":%u}", k ? "," : "", s.frame, s.used_kb);
    }
    pos += std::snprintf(buf + pos, size_t(size - pos), "]}");
    return pos;
}

// ---- Performance diagnostics -----------------------------------------------------------------------
bool runtime_perf_parse_interval(const EnvInt& ms, uint32_t* interval_ms) {
    if (!ms.ok) return false;
    if (interval_ms) *interval_ms = uint32_t(std::clamp<long long>(ms.value, 250, 600000));
    return true;
}

bool runtime_perf_parse_bench_window(const char* text, uint64_t* start, uint64_t* end) {
    uint64_t s = 0, e = 0;
    const char* p = nullptr;
    if (!parse_u64(text, &p, &s) || *p != ':') return false;
    if (!parse_u64(p + 1, &p, &e) || *p != '\0') return false;
    if (s < 1 || e <= s) return false;
    if (start) *start = s;
    if (end) *end = e;
    return true;
}

void runtime_perf_init(void) {
    RuntimePerf& rp = g_runtime_perf;
    if (rp.initialised) return;
    rp.initialised = 1;
    const EnvDebugSwitches& env = vessik_env_record().debug;
    if (!env.runtime_perf_diag.on) return;
    rp.enabled = 1;
    rp.frequency = SDL_GetPerformanceFrequency();
    if (rp.frequency == 0) rp.frequency = 1;
    if (const EnvInt& ms = env.runtime_perf_diag_ms; ms.set()) {
        if (!runtime_perf_parse_interval(ms, &rp.interval_ms))
            std::fprintf(stderr, "vessik: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", ms.text);
    }
    if (const char* v = env.bench_window.text) {
        if (runtime_perf_parse_bench_window(v, &rp.bench_start, &rp.bench_end))
            rp.bench_on = 1;
        else
            std::fprintf(stderr, "vessik: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > start)\n", v);
    }
    std::printf("vessik: runtime perf diagnostics enabled: interval=%u ms", rp.interval_ms);
    if (rp.bench_on) std::printf(", bench=%llu:%llu", (unsigned long long)rp.bench_start, (unsigned long long)rp.bench_end);
    std::printf("\n");
    std::fflush(stdout);
}

void runtime_perf_reset_for_tests(void) { g_runtime_perf = RuntimePerf{}; }

void runtime_perf_frame_tick(uint64_t frames, uint64_t now) {
    RuntimePerf& rp = g_runtime_perf;
    if (!rp.enabled) return;
    if (rp.last_exit != 0 && rp.last_exit <= now) rp.guest_work += now - rp.last_exit;
    if (rp.bench_on && !rp.bench_done) {
        if (!rp.bench_started) {
            if (frames == rp.bench_start) {
                s_bench_baseline = perf_snapshot(frames, now);
                rp.bench_started = 1;
            }
        } else if (frames == rp.bench_end) {
            const PerfSnapshot end = perf_snapshot(frames, now);
            print_bench_line(s_bench_baseline, end);
            rp.bench_done = 1;
            if (vessik_env_record().debug.bench_exit.on) {
                std::printf("[BENCH] self_exit=normal frame=%llu\n", (unsigned long long)end.frame);
                std::fflush(stdout);
                psx_crash_trace_set_exit_origin("finite_guest_frame_complete");
                shutdown_runtime();
                std::exit(0);
            }
        }
    }
    runtime_perf_diag_tick(rp.interval_ms);
}

void runtime_perf_note_exit(uint64_t now) { g_runtime_perf.last_exit = now; }

uint64_t frame_diag_present_begin(void) { return g_runtime_perf.enabled ? SDL_GetPerformanceCounter() : 0; }

void frame_diag_present_end(uint64_t start) {
    if (!start) return;
    const uint64_t now = SDL_GetPerformanceCounter();
    if (now >= start) g_runtime_perf.present += now - start;
}

// ---- Once-per-second lines -------------------------------------------------------------------------
void present_gaps_p95(uint32_t* gaps, uint32_t n, uint32_t* p95, uint32_t* max) {
    if (!gaps || n == 0) {
        if (p95) *p95 = 0;
        if (max) *max = 0;
        return;
    }
    std::sort(gaps, gaps + n);
    if (p95) *p95 = gaps[(n * 95 - 95) / 100];
    if (max) *max = gaps[n - 1];
}

void fps_telemetry_tick(uint64_t frames) {
    if (s_fps_telemetry_enabled < 0) s_fps_telemetry_enabled = vessik_env_record().host.fps_telemetry.on ? 1 : 0;
    if (!s_fps_telemetry_enabled) return;
    const uint64_t now = SDL_GetPerformanceCounter(), freq = std::max<uint64_t>(SDL_GetPerformanceFrequency(), 1);
    if (s_fps_last_time == 0) {
        s_fps_last_time = now;
        s_fps_last_frame = frames;
        if (sdl_window && s_fps_base_title.empty()) s_fps_base_title = SDL_GetWindowTitle(sdl_window);
        return;
    }
    if (now - s_fps_last_time < freq) return;
    const double seconds = double(now - s_fps_last_time) / double(freq);
    const double game = double(frames - s_fps_last_frame) / seconds;
    const double speed = game / (psx_video_timing_is_pal() ? 50.0 : 59.94);
    // A display rate apart from the game's exists only under the OpenGL presenter's frame
    // interpolation (its target rate, else the panel's); no such presenter runs in this build.
    const double display = 0;
    if (sdl_window) {
        char title[256];
        if (display > 0)
            std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]", s_fps_base_title.c_str(), game, speed,
                          display);
        else
            std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", s_fps_base_title.c_str(), game, speed);
        VideoCadenceStats cadence;
        psx_video_telemetry_cadence(1000, 0, &cadence);
        const size_t used = std::strlen(title);
        std::snprintf(title + used, sizeof title - used, " [Present %.1f fps, %u hitch, max %u ms]", cadence.fps,
                      cadence.hitches, cadence.max_us / 1000);
        SDL_SetWindowTitle(sdl_window, title);
        char status[96];
        if (display > 0)
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", game, speed, display);
        else
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", game, speed);
        host_osd_set_status(status);
    }
    if (netplay_timing_on() && s_np_timing_frames > 0) {
        const double f = double(s_np_timing_frames), ms_per_tick = 1000.0 / double(freq);
        uint32_t p95 = 0, max = 0;
        present_gaps_p95(s_present_gaps_ms, s_present_gaps_n, &p95, &max);
        s_present_gaps_n = 0;
        std::fprintf(stderr,
                     "[FPS] game: %.1f fps (%.2fx) | frames: %llu | guest=%.2f ms/f admit=%.2f ms/f replay=%.0f%% "
                     "present_gap_p95=%u ms max=%u ms (n=%llu)\n",
                     game, speed, (unsigned long long)frames, ms_per_tick * double(s_np_guest_ticks) / f,
                     ms_per_tick * double(s_np_admit_ticks) / f, double(psx_netplay_rb_take_replay_ticks()) * 100.0 / f, p95, max, (unsigned long long)s_np_timing_frames);
        s_np_guest_ticks = s_np_admit_ticks = s_np_timing_frames = 0;
    } else {
        std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", game, speed, (unsigned long long)frames);
    }
    std::fflush(stderr);
    s_fps_last_time = now;
    s_fps_last_frame = frames;
}

void audio_buffer_diagnostics_tick(void) {
    static uint64_t previous;
    if (!psx_audio_sync_diagnostics() || !sdl_audio_device || !s_drc_ready) return;
    const uint64_t now = SDL_GetPerformanceCounter(), freq = std::max<uint64_t>(SDL_GetPerformanceFrequency(), 1);
    if (previous != 0 && now - previous < freq) return;
    previous = now;
    RapStats st{};
    psx_sdl_audio_lock(sdl_audio_device);
    const double fill = rap_fill_ms(&s_drc), target = s_drc.config.target_fill_ms;
    rap_get_stats(&s_drc, &st);
    psx_sdl_audio_unlock(sdl_audio_device);
    std::fprintf(stderr,
                 "audio-buffer time_ms=%.1f configured_target_ms=%d active_target_ms=%.1f fill_ms=%.2f underruns=%llu "
                 "overflow_frames=%llu device_closes=%llu stream_clears=%llu bridge_initializations=%llu\n",
                 double(now) * 1000.0 / double(freq), psx_audio_sync_target(180), target, fill, (unsigned long long)st.underruns,
                 (unsigned long long)st.overflow_drops, (unsigned long long)audio_host_closes,
                 (unsigned long long)audio_stream_clears, (unsigned long long)audio_bridge_inits);
}

}  // extern "C"

namespace {

uint64_t report_ticks_ms() { return SDL_GetTicks64(); }
uint64_t report_counter() { return SDL_GetPerformanceCounter(); }
uint64_t report_freq() { return SDL_GetPerformanceFrequency(); }
// The load the controller in charge measured last: the render thread's while it runs.
double report_dynres_load() {
    return rt_running() ? g_dynres.thread_controller.load : g_dynres.frame_controller.load;
}

// The growth of a total since the last report. The render thread's totals start again from 0 at
// each start of the thread, so a total below the last one grew from 0.
uint64_t report_growth(uint64_t total, uint64_t last) { return total >= last ? total - last : total; }

struct FrameReport {
    int interval_ms = -1;  // -1 until the first tick read PSX_FRAME_REPORT_MS
    uint64_t first_ticks, last_ticks, last_frames, last_pc, last_wait;
    uint64_t last_busy_ns, last_q_ns, last_gen, last_real;
};
FrameReport s_frame_report;

}  // namespace

extern "C" {

FrameReportSeam g_frame_report_seam{report_ticks_ms, report_counter, report_freq, rt_get_stats,
                                    gr_frame_gen_counts, gr_dynres_stats, report_dynres_load};

void frame_report_reset_for_tests(void) { s_frame_report = FrameReport{}; }

void frame_report_tick(uint64_t frames) {
    FrameReport& r = s_frame_report;
    const FrameReportSeam& seam = g_frame_report_seam;
    const uint64_t now = seam.ticks_ms();
    if (r.interval_ms < 0) {
        r.interval_ms = std::max(0, static_cast<int>(vessik_env_record().debug.frame_report_ms.value));  // atoi's reading
        r.first_ticks = r.last_ticks = now;
        r.last_frames = frames;
        r.last_pc = seam.counter();
        if (r.interval_ms > 0) std::printf("vessik: frame report every %d ms\n", r.interval_ms);
        return;
    }
    if (r.interval_ms <= 0 || now - r.last_ticks < uint64_t(r.interval_ms)) return;
    const uint64_t pc = seam.counter(), freq = std::max<uint64_t>(seam.freq(), 1);
    const double elapsed = double(pc - r.last_pc) / double(freq);
    RenderThreadStats rt{};
    seam.render_thread(&rt);
    uint64_t generated = 0, swaps = 0;
    seam.frame_gen(&generated, &swaps);
    DynresStats dyn{};
    seam.dynres(&dyn);
    const uint64_t q = rt.backpressure_ns + rt.ring_full_ns + rt.acquire_ns;
    double emu_busy = 0, render_busy = 0, gen_fps = 0, real_fps = 0;
    if (elapsed > 0) {
        // The main thread is idle while the pacer waits and while it waits on the render thread.
        const double idle = double(g_frame_report_wait_ticks - r.last_wait) / double(freq) +
                            double(report_growth(q, r.last_q_ns)) * 1e-9;
        emu_busy = (1 - idle / elapsed) * 100;
        if (rt.running)
            render_busy = double(report_growth(rt.render_busy_ns, r.last_busy_ns)) * 100 * 1e-9 / elapsed;
        gen_fps = double(generated - r.last_gen) / elapsed;
        real_fps = double(swaps - r.last_real) / elapsed;
    }
    const double fps = double(frames - r.last_frames) / (double(now - r.last_ticks) / 1000.0);
    const double avg = now > r.first_ticks ? double(frames) / (double(now - r.first_ticks) / 1000.0) : 0;
    std::printf("vessik: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f emu_busy=%.1f%% render_busy=%.1f%% dynres=%d "
                "load=%.2f gen_fps=%.1f real_fps=%.1f\n",
                (unsigned long long)frames, (unsigned long long)(now - r.first_ticks), fps, avg, emu_busy, render_busy,
                int(dyn.level), seam.dynres_load(), gen_fps, real_fps);
    std::fflush(stdout);
    r.last_ticks = now;
    r.last_frames = frames;
    r.last_pc = pc;
    r.last_wait = g_frame_report_wait_ticks;
    r.last_busy_ns = rt.render_busy_ns;
    r.last_q_ns = q;
    r.last_gen = generated;
    r.last_real = swaps;
}

const char* frame_diag_base_title(void) { return s_fps_base_title.c_str(); }

void frame_diag_session_reset(void) {
    s_fps_last_time = 0;
    s_fps_last_frame = 0;
    s_fps_base_title.clear();
}

}  // extern "C"
