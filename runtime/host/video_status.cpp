// video_status.cpp — host video and audio status (see video_status.h).
#include "runtime/host/video_status.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/gpu/present_shot.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/devices/spu_shadow.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/render_thread.h"
#include "runtime/host/audio_output.h"
#include "runtime/host/frame_gate.h"
#include "runtime/host/game_window.h"
#include "runtime/host/host_events.h"
#include "runtime/host/mod_setters.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/resolution.h"
#include "runtime/host/video_live.h"

namespace {

// Starts at one half and keeps the last accepted strength while scanlines are off, so switching
// them on again restores it.
float s_scanline_strength = 0.5f;

// Status and forcing share this seam clock. The controllers' hold and block deadlines are compared
// with it, so it must stay on their time base. A zero frequency gives 0.0 instead of a division by
// zero.
double now_seconds() {
    const uint64_t f = g_dynres_seam.freq();
    return f ? double(g_dynres_seam.ticks()) / double(f) : 0.0;
}

// The render-thread-cost controller is in charge while the render thread runs.
bool thread_controller_in_charge() { return g_dynres_seam.render_thread_active() != 0; }

// Appends to buf at *used, never past size.
template <typename... A>
void append(char* buf, int size, int* used, const char* fmt, A... args) {
    // Once the buffer is full, *used equals size and every later call stops here, so size - *used
    // never reaches snprintf as zero or less.
    if (*used >= size) return;
    const int n = std::snprintf(buf + *used, size_t(size - *used), fmt, args...);
    // snprintf returns the length it wanted, not what fitted, hence the clamp: with size 231 and
    // *used 228, a 10-character piece stores two characters and the terminator, and *used becomes
    // 231. A negative result leaves *used alone.
    if (n > 0) *used = std::min(size, *used + n);
}

}  // namespace

extern "C" {

// Each output pointer may be null, so a caller can ask for one value alone, as
// psx_video_config_telemetry does.
void psx_video_resolution_info(int* preset, int* reference_lines, int* requested_scale, int* hidpi_window,
                               int* window_w, int* window_h, int* drawable_w, int* drawable_h) {
    // The environment wins over a mod's request, which wins over the player's setting, and 0 means
    // not set at the first two levels: environment 0, mod 4 and setting 2 give 4.
    int p = g_video_internal_res_env ? g_video_internal_res_env
                                     : (g_mod_internal_resolution_request ? g_mod_internal_resolution_request
                                                                          : g_video_internal_res);
    // Callers see -1 for the dynamic-resolution preset too, so this value alone does not tell the
    // two apart.
    if (p == -2) p = -1;
    if (preset) *preset = p;
    if (reference_lines) *reference_lines = g_video_ref_lines;
    // The front's scale is the one the session asked for once the backend's limits applied.
    if (requested_scale) *requested_scale = g_video_scale;
    // Without a window all sizes and the high-DPI flag are reported as 0.
    int ww = 0, wh = 0, dw = 0, dh = 0, hidpi = 0;
    if (sdl_window) {
        SDL_GetWindowSize(sdl_window, &ww, &wh);
        hidpi = (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_ALLOW_HIGHDPI) ? 1 : 0;
        // Drawable pixels can outnumber window units on a high-DPI display, so the size comes from
        // whatever draws: the OpenGL drawable or SDL's renderer. With no SDL renderer, or when its
        // query fails, the window size stands in.
        if (game_window_presenter() & GPU_CAP_WINDOW_OPENGL)
            SDL_GL_GetDrawableSize(sdl_window, &dw, &dh);
        else if (!sdl_renderer || SDL_GetRendererOutputSize(sdl_renderer, &dw, &dh) != 0)
            dw = ww, dh = wh;
    }
    if (hidpi_window) *hidpi_window = hidpi;
    if (window_w) *window_w = ww;
    if (window_h) *window_h = wh;
    if (drawable_w) *drawable_w = dw;
    if (drawable_h) *drawable_h = dh;
}

void psx_video_config_telemetry(VideoConfigTelemetry* out) {
    if (!out) return;
    VideoConfigTelemetry t{};
    const uintptr_t presenter = game_window_presenter();
    // 2 is OpenGL, 3 is Vulkan, 1 is a window presented by neither, and 0 is no window. The
    // capability bits are tested first because a window also exists in those cases.
    t.backend = (presenter & GPU_CAP_WINDOW_OPENGL)   ? 2
                : (presenter & GPU_CAP_WINDOW_VULKAN) ? 3
                : sdl_window                          ? 1
                                                      : 0;
    psx_video_resolution_info(&t.internal_resolution, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    t.aspect_num = g_video_aspect_num;
    t.aspect_den = g_video_aspect_den;
    // Cross-multiplying compares the ratio with 4:3 without rounding: 16:9 gives 48 against 36 and
    // counts as distorted, while 4:3 and 8:6 give equal products and do not.
    t.widescreen_distortion = g_ws_engaged && t.aspect_num * 3 != t.aspect_den * 4 ? 1 : 0;
    *out = t;
}

int psx_video_telemetry_capture(const char* path) {
    // A path may hold at most 511 characters, which leaves room for the terminator in 512 bytes.
    if (!path || !*path || std::strlen(path) >= 512) return 0;
    // A capture needs a picture that can be read back, so a presenter that declares it shows
    // frames without readback is refused here, before any request is queued.
    if (!sdl_window || (game_window_presenter() & GPU_CAP_PRESENTS_WITHOUT_READBACK)) return 0;
    return present_shot_request(path);
}

void psx_video_set_scanlines(int on, float strength) {
    g_session_scanlines = on != 0;
    // A strength outside 0 to 1, or NaN, fails this test and leaves the previous strength, but the
    // on/off change still goes through. A caller can thus pass a negative strength to toggle only.
    if (strength >= 0.0f && strength <= 1.0f) s_scanline_strength = strength;
    gr_set_scanlines(g_session_scanlines ? 1 : 0, s_scanline_strength);
}

int psx_video_get_scanlines(float* strength) {
    if (strength) *strength = s_scanline_strength;
    return g_session_scanlines ? 1 : 0;
}

void psx_ws_set_native_wide(int on) {
    // Both globals are written before the refresh so that it runs on the new state;
    // psx_debug_display_aspect follows the same order.
    g_ws_projection_mode = -1;
    g_ws_native_wide = on != 0;
    refresh_widescreen_projection();
}

int psx_ws_get_native_wide(void) { return g_ws_native_wide; }

int psx_debug_display_aspect(int num, int den, int adaptive) {
    // Negative terms are refused like out-of-range ones rather than wrapping to huge unsigned values.
    if (num < 0 || den < 0) return 0;
    // The adaptive path hands everything to its setter and returns at once; the logical size and
    // projection steps below belong to the fixed aspect only.
    if (adaptive) return psx_mod_set_adaptive_display_aspect(uint32_t(num), uint32_t(den));
    const int ok = psx_mod_set_fixed_display_aspect(uint32_t(num), uint32_t(den));
    if (ok && sdl_renderer) {
        const int scale = std::max(g_video_scale, 1);
        // Multiplying before dividing keeps the precision: 16:9 at scale 2 gives 15360 / 9 = 1706
        // wide by 960 high, and 4:3 at scale 1 gives 640 by 480. This runs only after the setter
        // has accepted the pair.
        g_logical_w = num * scale * 480 / den;
        SDL_RenderSetLogicalSize(sdl_renderer, g_logical_w, scale * 480);
    }
    if (ok) {
        g_ws_projection_mode = -1;
        refresh_widescreen_projection();
    }
    return ok;
}

int psx_debug_window_size(int w, int h) {
    if (!sdl_window || w < 64 || w > 16384 || h < 64 || h > 16384) return 0;
    // The render thread may own the OpenGL context; a resize under it would race its swaps.
    const bool take = (game_window_presenter() & GPU_CAP_WINDOW_OPENGL) && !rt_held();
    // The decision is taken once, before the resize, so acquire and release stay paired. When the
    // hold already exists neither is called, and the caller keeps it.
    if (take) rt_acquire("window_size");
    SDL_SetWindowSize(sdl_window, w, h);
    if (take) rt_release();
    return 1;
}

int psx_display_timing_json(char* buf, int size) {
    const bool pal = psx_video_timing_is_pal();
    // Starts empty so that a backend that writes nothing still yields a valid empty object for
    // "swaps".
    char swaps[2048] = "";
    gr_debug_json(GPU_JSON_SWAP_TIMING, swaps, int(sizeof swaps), 0);
    SpuShadowInfo spu{};
    spu_shadow_get_info(&spu);
    // Writes members without the enclosing braces, which the caller supplies. The result is the
    // length needed, so a value of size or more means the text was cut. A negative size becomes 0
    // and nothing is written.
    return std::snprintf(
        buf, size_t(std::max(size, 0)),
        "\"pal\":%d,\"guest_hz\":%.6f,\"pacer_hz\":%.6f,\"host_hz\":%.3f,\"vsync_requested\":%d,\"swap_requested\":%d,"
        "\"vsync_owns_clock\":%d,\"fast_forward\":%d,\"spu_hq_enabled\":%d,\"spu_hq_proven\":%d,\"spu_hq_reverts\":%llu,"
        "\"spu_hq_correlation\":%.6f,\"spu_hq_level_ratio\":%.6f,\"spu_hq_gain\":%.6f,\"fast_forward_target\":%.1f,"
        "\"fast_forward_toggle_mode\":%d,\"swaps\":{%s},\"saved\":%s",
        pal ? 1 : 0, pal ? 50.0 : 59.94, g_frame_period_ms > 0 ? 1000.0 / g_frame_period_ms : 0.0, g_host_refresh_hz,
        g_video_vsync, present_effective_swap_interval(), psx_present_vsync_owns_cadence() ? 1 : 0,
        s_presentation_fast_forward, spu.enabled, spu.proven, (unsigned long long)spu.reverts, double(spu.correlation),
        double(spu.level_ratio), double(spu.gain), manual_fast_forward_multiplier(), g_fast_forward_toggle_mode ? 1 : 0,
        swaps, psx_video_settings_saved() ? "true" : "false");
}

void psx_dynres_summary(int* on, int* level, int* floor, int* allocated_scale) {
    DynresStats st{};
    gr_dynres_stats(&st);
    GlScaleInfo info{};
    const int have_info = gr_scale_info(&info);
    if (on) *on = g_dynres.active ? 1 : 0;
    if (level) *level = st.level;
    if (floor) *floor = g_dynres.active ? g_dynres.frame_controller.floor : 0;
    if (allocated_scale) *allocated_scale = have_info ? info.alloc_scale : 0;
}

int psx_dynres_force(int scale) {
    HostDynresState& d = g_dynres;
    if (!d.active) return -1;
    // The force must go to the controller that is in charge now, since the other one does not
    // steer the level.
    const int step = thread_controller_in_charge() ? dynrt_force(&d.thread_controller, scale)
                                                   : dynres_force(&d.frame_controller, scale);
    // A scale of 0 or less releases the force, which is recorded as 0 whatever step the controller
    // returned.
    d.forced = scale > 0 ? step : 0;
    DynresStats st{};
    gr_dynres_stats(&st);
    // The surfaces are touched only when the controller's step differs from the level the renderer
    // reports. The step is also the return value, and -1 means dynamic resolution is inactive.
    if (step != st.level) dynres_apply_level(step);
    return step;
}

int psx_dynres_status_json(char* buf, int size) {
    const HostDynresState& d = g_dynres;
    // Read once, so that the limits, the blocked list and the chosen layout all describe the same
    // controller.
    const bool rt = thread_controller_in_charge();
    const double now = now_seconds();
    const int lowest = rt ? d.thread_controller.floor : d.frame_controller.floor;
    const int highest = rt ? d.thread_controller.ceiling : d.frame_controller.ceiling;
    char blocked[256] = "";
    int used = 0;
    if (d.active) {
        // Lists only levels whose step up is still blocked, with the seconds left: levels 2 and 3
        // blocked for 1.5 and 4 seconds give "2":1.5,"3":4.0. The comma depends on earlier text,
        // not on the level, because leading levels may be skipped.
        for (int level = lowest; level <= highest && level <= kDynresMaxLevel && used < 231; ++level) {
            const double s = rt ? dynrt_up_blocked_s(&d.thread_controller, level, now)
                                : dynres_up_blocked_s(&d.frame_controller, level, now);
            if (s > 0) append(blocked, 231, &used, "%s\"%d\":%.1f", used ? "," : "", level, s);
        }
    }
    DynresStats st{};
    gr_dynres_stats(&st);
    const int floor = d.active ? lowest : 0;
    // The level is a multiple of the reference lines: level 3 over 240 lines reports 720.
    const int lines = st.level * g_video_ref_lines;
    const int requested = dynres_wanted();
    const size_t cap = size_t(std::max(size, 0));
    if (rt) {
        const DynrtController& c = d.thread_controller;
        uint64_t frames = 0, gpu_frames = 0, dropped = 0;
        gr_render_thread_costs(&frames, nullptr, nullptr, nullptr, &gpu_frames, &dropped);
        // Deadlines are shown as time left, clamped at zero: a hold until 12.5 reads 2.50 at 10.0
        // and 0.00 at 13.0. The averages read 0 when no samples exist, and null reasons become
        // empty strings because %s must not receive null.
        return std::snprintf(
            buf, cap,
            "\"mode\":\"render_thread\",\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,"
            "\"internal_lines\":%d,\"forced\":%d,\"load\":%.3f,\"budget\":%.3f,\"bp_share\":%.3f,\"guest_hz\":%.2f,"
            "\"cpu_ms\":%.3f,\"gpu_ms\":%.3f,\"guest_bound\":%d,\"over\":%d,\"scaled_share\":%.3f,\"hold\":\"%s\","
            "\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
            "\"windows\":%llu,\"held_windows\":%llu,\"guest_bound_windows\":%llu,\"thin_windows\":%llu,\"steps\":%llu,"
            "\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,\"frames_measured\":%llu,\"gpu_frames\":%llu,"
            "\"frames_dropped\":%llu,\"down_blocked_s\":%.1f,\"up_blocked\":{%s},\"fast_downs\":%llu,"
            "\"descent_armed\":%d",
            d.active ? 1 : 0, requested, st.ceiling, floor, st.level, lines, c.forced, c.load, 1.0 - c.p.budget_margin,
            c.bp_share, c.guest_hz, d.cpu_n ? d.cpu_ms_sum / double(d.cpu_n) : 0.0,
            d.gpu_n ? d.gpu_ms_sum / double(d.gpu_n) : 0.0, c.guest_bound, c.over, c.g, d.reason ? d.reason : "",
            std::max(c.hold_until - now, 0.0), c.last_reason ? c.last_reason : "", (unsigned long long)c.downs,
            (unsigned long long)c.ups, (unsigned long long)c.undos, (unsigned long long)c.relapses,
            (unsigned long long)c.windows, (unsigned long long)c.held_windows,
            (unsigned long long)c.guest_bound_windows, (unsigned long long)c.thin_windows,
            (unsigned long long)st.steps, st.last_from, st.last_to, st.last_ms, (unsigned long long)frames,
            (unsigned long long)gpu_frames, (unsigned long long)dropped, std::max(c.down_blocked_s - now, 0.0), blocked,
            (unsigned long long)c.fast_downs, c.descent_armed);
    }
    const DynresController& c = d.frame_controller;
    // This controller keeps its interval and step cost in seconds, so both are multiplied by 1000
    // for the _ms members: 0.02 reads 20.000.
    return std::snprintf(
        buf, cap,
        "\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,\"internal_lines\":%d,\"forced\":%d,"
        "\"load\":%.3f,\"late\":%d,\"vblank_hz\":%.2f,\"scaled_share\":%.3f,\"hold\":\"%s\",\"hold_s\":%.2f,"
        "\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,\"windows\":%llu,"
        "\"held_windows\":%llu,\"steps\":%llu,\"deferred\":%llu,\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,"
        "\"last_interval_ms\":%.3f,\"last_prep_ms\":%.3f,\"last_seed_ms\":%.3f,\"last_rects_ms\":%.3f,"
        "\"last_wide_ms\":%.3f,\"hr_reallocs\":%llu,\"wide_reallocs\":%llu,\"step_cost_ms\":%.3f,"
        "\"down_blocked_s\":%.1f,\"up_blocked\":{%s}",
        d.active ? 1 : 0, requested, st.ceiling, floor, st.level, lines, c.forced, c.load, c.late, c.vblank_hz, c.g,
        d.reason ? d.reason : "", std::max(c.hold_until - now, 0.0), c.last_reason ? c.last_reason : "",
        (unsigned long long)c.downs, (unsigned long long)c.ups, (unsigned long long)c.undos,
        (unsigned long long)c.relapses, (unsigned long long)c.windows, (unsigned long long)c.held_windows,
        (unsigned long long)st.steps, (unsigned long long)st.deferred, st.last_from, st.last_to, st.last_ms,
        c.w_interval * 1000.0, st.last_prep_ms, st.last_seed_ms, st.last_rects_ms, st.last_wide_ms,
        (unsigned long long)st.hr_reallocs, (unsigned long long)st.wide_reallocs, c.step_cost * 1000.0,
        std::max(c.down_blocked_s - now, 0.0), blocked);
}

int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflow_drops,
                        double* correction, int* legacy, int* host_rate) {
    const bool legacy_mode = audio_legacy_mode();
    double fill = 0, target = 0, corr = 0;
    uint64_t under = 0, drops = 0;
    int active = 0;
    // Until the rate-controlled output is ready, figures come from SDL's queue even outside legacy
    // mode; target, drops and correction then stay 0.
    if (legacy_mode || !s_drc_ready) {
        // 176400 queued bytes count as one second, so 17640 bytes read as 100 ms.
        if (sdl_audio_device) fill = double(SDL_GetQueuedAudioSize(sdl_audio_device)) / 176400.0 * 1000.0;
        under = g_legacy_underruns;
        active = sdl_audio_device != 0;
    } else {
        RapStats st{};
        rap_get_stats(&s_drc, &st);
        fill = st.fill_ms;
        target = s_drc.config.target_fill_ms;
        under = st.underruns;
        drops = st.overflow_drops;
        corr = st.correction;
        active = 1;
    }
    if (fill_ms) *fill_ms = fill;
    if (target_ms) *target_ms = target;
    if (underruns) *underruns = under;
    if (overflow_drops) *overflow_drops = drops;
    if (correction) *correction = corr;
    // Reports the configured mode, not the branch taken above, so it can be 0 while the fill still
    // comes from SDL's queue.
    if (legacy) *legacy = legacy_mode ? 1 : 0;
    if (host_rate) *host_rate = g_audio_host_rate;
    return active;
}

}  // extern "C"
