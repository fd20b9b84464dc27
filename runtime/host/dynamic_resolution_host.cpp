// dynamic_resolution_host.cpp — the frame loop's side of dynamic resolution (see resolution.h): the
// session set-up of the two controllers, the per-VBlank tick that measures the frame, decides the
// holds, feeds the controller in charge and applies its level, and the trace file.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/config_values.h"
#include "runtime/config/env/env_record.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/render_thread.h"
#include "runtime/host/game_window.h"
#include "runtime/host/mod_setters.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/resolution.h"
#include "runtime/native/autocompile.h"
#include "runtime/netplay/netplay_session.h"

namespace {

uint64_t seam_ticks() { return SDL_GetPerformanceCounter(); }
uint64_t seam_freq() { return SDL_GetPerformanceFrequency(); }
int seam_game_started() { return fntrace_is_game_started(); }
// Converts milliseconds to seconds; until a guest period is known, 1/60 s stands in, so the tick
// never works with a zero period.
double seam_period() { return g_guest_frame_period_ms > 0 ? g_guest_frame_period_ms / 1000.0 : 1.0 / 60.0; }
// Drawable pixels, not window units. Without a window both stay 0, which the tick does not take
// for a known size.
void seam_window_size(int* w, int* h) {
    *w = *h = 0;
    if (sdl_window) SDL_GL_GetDrawableSize(sdl_window, w, h);
}
int seam_render_thread() { return gr_option(GPU_OPTION_RENDER_THREAD_ACTIVE, 0); }

// A zero frequency gives 0 instead of a division by zero.
double seconds(uint64_t ticks, uint64_t freq) { return freq ? double(ticks) / double(freq) : 0.0; }

// Rounds up for positive values: 1080 lines over 240 gives 5, not 4, so the scaled picture has at
// least the lines asked for.
int ceil_div(int64_t a, int64_t b) { return int((a + b - 1) / b); }

// The floor's scale from its resolution value.
int floor_scale(int value, int display_lines, int ref) {
    // Multiples are stored as negative numbers, larger ones lower, which is why 32 is the lower
    // bound. A value of -103 gives 3.
    if (value >= psx_ir_multiple(32) && value <= psx_ir_multiple(1)) return -100 - value;
    int lines = value;
    if (value == k_psx_ir_display || value == k_psx_ir_auto) lines = display_lines;
    if (lines <= 1 || lines <= ref) return 1;
    return ceil_div(lines, ref);
}

// A controller keeps its last reason, so the text is returned only when its time equals this
// sample's; otherwise the trace column stays empty.
const char* decision_text(const char* reason, double reason_t, double now) {
    return reason && reason_t == now ? reason : "";
}

}  // namespace

extern "C" {

HostDynresState g_dynres = {};
// Set-up, the level change and the tick reach the clock, and the tick the game, window and thread
// state, through this table. Entries are called without a null check, so each must be filled.
HostDynresSeam g_dynres_seam = {seam_ticks, seam_freq, seam_game_started, seam_period, seam_window_size,
                                seam_render_thread};

int dynres_wanted(void) {
    // An environment value that is set decides in both directions: it can switch the feature off
    // although the setting has it on.
    if (const EnvFlag& v = vessik_env_record().host.dynres; v.set()) return v.on ? 1 : 0;
    return g_video_dynres != 0;
}

void dynres_setup(int gl_active, int ceiling) {
    // Closed before the state is cleared, because the reset would lose the handle. This lets
    // set-up run again for a new session.
    if (g_dynres.trace) std::fclose(g_dynres.trace);
    g_dynres = {};
    if (!gl_active) return;
    g_dynres.gl = true;
    // With nothing to step between, active stays false, so the tick and the two note functions do
    // nothing.
    if (ceiling <= 1) {
        if (dynres_wanted())
            std::printf("vessik: dynamic resolution off: the internal scale is fixed here (1x, the high-resolution "
                        "window, or dual raster)\n");
        return;
    }
    const int ref = g_video_ref_lines > 0 ? g_video_ref_lines : 240;
    int display = std::max(psx_sdl_display_pixel_height(nullptr), 0);
    // The match limit caps the display height before the floor is derived: a 2160-line display
    // with a limit of 1080 and 240 reference lines gives a floor of 5, not 9.
    if (g_video_match_max_lines > 0) display = std::min(display, g_video_match_max_lines);
    const int request = effective_internal_resolution();
    int m = g_video_dynres_min_env ? g_video_dynres_min_env : g_video_dynres_min;
    // A floor that follows the display takes the session's own resolution request instead, when
    // there is one.
    if (m == k_psx_ir_display && request != 0) m = request;
    // The ceiling is above 1 here, as the clamp needs its bounds in order. An unknown display
    // height of 0 yields a floor of 1.
    const int floor = std::clamp(floor_scale(m, display, ref), 1, ceiling);
    g_dynres.floor = floor;
    g_dynres.ceiling = ceiling;
    // Both controllers start at the ceiling with the same range, since the render thread can start
    // or stop during a session and either may then take charge.
    dynres_init(&g_dynres.frame_controller, nullptr, floor, ceiling, ceiling);
    dynrt_init(&g_dynres.thread_controller, nullptr, floor, ceiling, ceiling);
    g_dynres.active = ceiling > floor;
    {
        const int level = static_cast<int>(vessik_env_record().host.dynres_force.value);  // atoi's reading, 0 unset
        // A forced level activates the tick even when floor equals ceiling. The accepted level is
        // remembered because a controller that is initialised again at a handover must be forced
        // again.
        if (level > 0) {
            g_dynres.active = true;
            g_dynres.forced = dynres_force(&g_dynres.frame_controller, level);
            dynrt_force(&g_dynres.thread_controller, level);
            gr_step_internal_scale_now(g_dynres.forced);
        }
    }
    if (const char* path = vessik_env_record().host.dynres_trace.value_or(nullptr)) {
        g_dynres.trace = std::fopen(path, "w");
        if (g_dynres.trace) std::fputs("t_s,level,load,late,vblank_hz,decision\n", g_dynres.trace);
    }
    // Origin of the trace's time column; the controllers themselves receive absolute seconds.
    g_dynres.t0 = seconds(g_dynres_seam.ticks(), g_dynres_seam.freq());
    std::printf("vessik: dynamic resolution %s: %dx..%dx (%d..%d lines)\n",
                g_dynres.active ? "on" : "inert (floor = ceiling)", floor, ceiling, floor * g_video_ref_lines,
                ceiling * g_video_ref_lines);
}

// A running total that is not reset by the tick, which takes the difference from the value it last
// saw.
void dynres_note_pacer_wait(uint64_t ticks) {
    if (g_dynres.active) g_dynres.pacer_wait_ticks += ticks;
}

// Requests made between two ticks do not add up: 2 s and then 1 s leaves 2 s. The next tick that
// gets past its baseline consumes the value.
void dynres_request_hold(double seconds_held) {
    if (g_dynres.active) g_dynres.pending_hold_s = std::max(g_dynres.pending_hold_s, seconds_held);
}

void dynres_apply_level(int level) {
    DynresStats st{};
    gr_dynres_stats(&st);
    // Compared with the level the GPU side reports, not with the last one asked for, so a step
    // that failed is still seen as outstanding.
    if (st.level == level) return;
    const uint64_t t0 = g_dynres_seam.ticks();
    const int ok = gr_step_internal_scale_now(level);
    const uint64_t t1 = g_dynres_seam.ticks();
    if (!ok) return;  // the next tick tries again
    // Guards the unsigned subtraction, which would wrap to a huge cost if the clock read lower.
    const uint64_t spent = t1 >= t0 ? t1 - t0 : 0;
    const double cost = seconds(spent, g_dynres_seam.freq());
    dynres_note_step_cost(&g_dynres.frame_controller, cost);
    // The step runs after the tick has stamped its time, so it lengthens the next interval; the
    // next tick subtracts this amount from the measured work.
    g_dynres.step_ticks += spent;
    g_dynres.last_step_from = st.level;
    g_dynres.last_step_to = level;
    g_dynres.last_step_ms = cost * 1000.0;
    g_dynres.step_pending = true;
}

// Call once per VBlank: the time between two calls is the frame interval being judged. The order
// is measure, collect holds, settle which controller is in charge, sample it, then apply its
// level.
void dynres_tick(void) {
    HostDynresState& d = g_dynres;
    if (!d.active || !d.gl) return;
    const uint64_t now_ticks = g_dynres_seam.ticks(), freq = g_dynres_seam.freq();
    HostLedger ledger{};
    gr_host_ledger(&ledger);
    const bool rt = g_dynres_seam.render_thread_active() != 0;
    uint64_t rt_frames = 0, rt_cost = 0, rt_cpu = 0, rt_gpu = 0, rt_gpu_frames = 0;
    gr_render_thread_costs(&rt_frames, &rt_cost, &rt_cpu, &rt_gpu, &rt_gpu_frames, nullptr);
    RenderThreadStats rts{};
    if (rt) rt_get_stats(&rts);
    // Both kinds of waiting on the render thread are added, as the thread controller is given a
    // single wait figure.
    const uint64_t rt_wait_ns = rts.backpressure_ns + rts.ring_full_ns;
    // The render thread's counters as seen now: the baselines of the next tick's differences.
    const auto note_rt_seen = [&] {
        d.rt_frames_seen = rt_frames;
        d.rt_cost_seen = rt_cost;
        d.rt_cpu_seen = rt_cpu;
        d.rt_gpu_seen = rt_gpu;
        d.rt_gpu_frames_seen = rt_gpu_frames;
        d.rt_wait_ns_seen = rt_wait_ns;
    };
    // The first call has no earlier time to compare with, so it only stores baselines. A game
    // already running at this point does not count as a game entry later.
    if (!d.last_tick) {
        d.last_tick = now_ticks;
        d.ledger_seen = ledger;
        d.pacer_wait_seen = d.pacer_wait_ticks;
        // The render thread is not noted as seen: running already, it is taken over at the next
        // tick like one that has just started, which also switches its measuring on.
        note_rt_seen();
        d.game_started_seen = g_dynres_seam.game_started() != 0;
        return;
    }
    const double t = seconds(now_ticks, freq);
    const double interval = seconds(now_ticks - d.last_tick, freq);
    const double period = g_dynres_seam.frame_period_s();
    double swap = seconds(ledger.words[3] - d.ledger_seen.words[3], freq);
    // In a late frame the swap time counts as work instead of waiting. With a 16 ms period and a
    // factor of 1.5, any interval above 24 ms is treated so.
    if (interval > period * d.frame_controller.p.late_factor) swap = 0.0;
    const double pacer = seconds(d.pacer_wait_ticks - d.pacer_wait_seen, freq);
    const double step = seconds(d.step_ticks, freq);
    d.step_ticks = 0;
    d.last_tick = now_ticks;
    d.ledger_seen = ledger;
    d.pacer_wait_seen = d.pacer_wait_ticks;
    // The interval that has just ended contained the step made by the previous tick, so its length
    // can only be reported now.
    if (d.step_pending) {
        d.step_interval_ms = interval * 1000.0;
        if (d.trace)
            std::fprintf(d.trace, "%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n", t - d.t0, d.last_step_to,
                         d.last_step_from, d.last_step_to, d.last_step_ms, d.step_interval_ms);
        d.step_pending = false;
    }

    // Holds: events that would distort the measurement.
    const char* reason = nullptr;
    // The checks below run in rising priority: a later one overwrites the reason and the hold, so
    // fast-forward replaces the 5 s of a game entry with 1 s. A suppressed frame is still sampled,
    // but flagged.
    double hold = 0.0;
    bool suppressed = false, short_hold = false, resized = false;
    const bool started = g_dynres_seam.game_started() != 0;
    if (!started) {
        reason = "boot";
        suppressed = true;
    } else if (!d.game_started_seen) {
        reason = "game entry";
        hold = 5.0;
    }
    d.game_started_seen = started;
    if (psx_presentation_fast_forward()) {
        reason = "fast-forward";
        hold = 1.0;
        suppressed = true;
    }
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (info.depth24 || info.disabled || mdec_recently_active(2)) {
        reason = "FMV or no display";
        hold = 1.0;
        suppressed = true;
    }
    if (autocompile_busy()) {
        reason = "overlay compile";
        hold = 1.0;
        suppressed = true;
    }
    if (psx_netplay_is_resimulating()) {
        reason = "resim";
        hold = 1.0;
        suppressed = true;
    }
    int ww = 0, wh = 0;
    g_dynres_seam.window_size(&ww, &wh);
    // A stored width of 0 means no size is known yet, so the first real size is not mistaken for a
    // resize.
    if (d.window_w && (ww != d.window_w || wh != d.window_h)) {
        reason = "window resize";
        hold = 1.0;
        resized = true;
    }
    d.window_w = ww;
    d.window_h = wh;
    // Short: game entry standing as the reason, or a pending hold longer than the frame's own, and
    // neither in a suppressed frame (nor, for the pending hold, a resized one).
    if (!suppressed && reason && !std::strcmp(reason, "game entry")) short_hold = true;
    if (d.pending_hold_s > 0) {
        if (!suppressed && !resized && d.pending_hold_s > hold) short_hold = true;
        // Unlike the checks above, this keeps the longer hold: a resize's 1 s and a pending 2 s
        // give 2 s. The request is then cleared so that it acts once.
        hold = std::max(hold, d.pending_hold_s);
        reason = "savestate load";
        d.pending_hold_s = 0.0;
    }

    if (rt != d.render_thread_seen) {
        // The controller taking over starts afresh at the current level.
        DynresStats st{};
        gr_dynres_stats(&st);
        // Keeps the picture at its present scale across the handover; the ceiling serves when no
        // level is reported.
        const int level = st.level > 0 ? st.level : d.ceiling;
        if (rt) {
            // Copied first, because the initialisation rewrites the controller these parameters
            // live in; the tuning survives while the measurements start again.
            const DynrtParams p = d.thread_controller.p;
            dynrt_init(&d.thread_controller, &p, d.floor, d.ceiling, level);
            if (d.forced) dynrt_force(&d.thread_controller, d.forced);
        } else {
            const DynresParams p = d.frame_controller.p;
            dynres_init(&d.frame_controller, &p, d.floor, d.ceiling, level);
            if (d.forced) dynres_force(&d.frame_controller, d.forced);
        }
        gr_set_option(GPU_OPTION_RENDER_THREAD_MEASURE, rt ? 1 : 0);
        // The handover itself needs a hold of at least 1 s, or 0.5 s for a short one going to the
        // render thread. A longer hold already collected, such as the 5 s of a game entry, stands.
        hold = std::max(hold, short_hold && rt ? 0.5 : 1.0);
        if (!reason) reason = rt ? "render thread started" : "render thread stopped";
        if (rt)
            dynrt_hold(&d.thread_controller, t, hold);
        else
            dynres_hold(&d.frame_controller, t, hold);
        d.render_thread_seen = rt;
        // Moves the baselines to now, so the sample below sees no frames and no cost from before
        // the handover.
        note_rt_seen();
    } else if (rt) {
        // With the thread controller already in charge, a game entry's 5 s shrinks to 0.5 s here.
        if (short_hold) hold = std::min(hold, 0.5);
        // The reasons are matched by their text, so rewording one above without changing it here
        // would stop the descent from being armed.
        if (reason && (!std::strcmp(reason, "savestate load") || !std::strcmp(reason, "game entry") ||
                       !std::strcmp(reason, "window resize")))
            dynrt_arm_descent(&d.thread_controller);
        if (hold > 0) dynrt_hold(&d.thread_controller, t, hold);
    } else if (hold > 0) {
        dynres_hold(&d.frame_controller, t, hold);
    }
    if (reason)
        d.reason = reason;
    else if (t >= (rt ? d.thread_controller.hold_until : d.frame_controller.hold_until))
        d.reason = nullptr;

    int level;
    if (!rt) {
        // What remains once waiting and scale changes are removed: a 16 ms interval with 6 ms of
        // pacer wait, 2 ms of swap and no step leaves 8 ms of work.
        const double work = interval - pacer - swap - step;
        const DynresSample s{period, interval, work, suppressed ? 1 : 0};
        level = dynres_sample(&d.frame_controller, t, &s);
        const DynresController& c = d.frame_controller;
        // The tick runs far more often than the controller closes a window, so a line is written
        // only when the window count has moved.
        if (d.trace && c.windows != d.decisions_seen) {
            std::fprintf(d.trace, "%.3f,%d,%.3f,%d,%.2f,%s\n", t - d.t0, level, c.load, c.late, c.vblank_hz,
                         decision_text(c.last_reason, c.reason_t, t));
            std::fflush(d.trace);
        }
        d.decisions_seen = c.windows;
    } else {
        const uint64_t frames = rt_frames - d.rt_frames_seen;
        // The counters are totals in nanoseconds; the difference since the last tick is converted
        // to seconds for the sample, and below to milliseconds for the trace averages.
        const double cost = double(rt_cost - d.rt_cost_seen) / 1e9;
        const double wait = double(rt_wait_ns - d.rt_wait_ns_seen) / 1e9;
        d.cpu_ms_sum += double(rt_cpu - d.rt_cpu_seen) / 1e6;
        d.gpu_ms_sum += double(rt_gpu - d.rt_gpu_seen) / 1e6;
        d.cpu_n += frames;
        // GPU times have their own frame count, so their average is not divided by frames that
        // delivered no GPU time.
        d.gpu_n += rt_gpu_frames - d.rt_gpu_frames_seen;
        note_rt_seen();
        const DynrtSample s{period, interval, int32_t(frames), cost, wait, suppressed ? 1 : 0, 0.0};
        level = dynrt_sample(&d.thread_controller, t, &s);
        const DynrtController& c = d.thread_controller;
        if (c.windows != d.decisions_seen) {
            const double cpu_ms = d.cpu_n ? d.cpu_ms_sum / double(d.cpu_n) : 0.0;
            const double gpu_ms = d.gpu_n ? d.gpu_ms_sum / double(d.gpu_n) : 0.0;
            // Restarts the averages with each window, whether or not a trace is open, so each line
            // covers only its own window.
            d.cpu_ms_sum = d.gpu_ms_sum = 0.0;
            d.cpu_n = d.gpu_n = 0;
            if (d.trace) {
                // These lines have other columns than the header written at set-up, so a second
                // header precedes the first of them.
                if (!d.trace_thread_header) {
                    std::fputs("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n",
                               d.trace);
                    d.trace_thread_header = true;
                }
                std::fprintf(d.trace, "%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", t - d.t0, level, c.load, c.bp_share,
                             c.guest_hz, cpu_ms, gpu_ms, c.guest_bound, decision_text(c.last_reason, c.reason_t, t));
                std::fflush(d.trace);
            }
        }
        d.decisions_seen = c.windows;
    }
    // Runs on every tick past the baseline, even without a new decision, which is what retries a
    // failed step.
    dynres_apply_level(level);
}

}  // extern "C"
