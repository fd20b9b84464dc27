// present_cadence.cpp — present cadence, window and viewport (see present_cadence.h).
//
// Neither the OpenGL nor the Vulkan presenter is ever active in this build, so the rules that
// depend on them (frame interpolation owning the cadence, the NVIDIA render-thread vsync rule)
// never apply; the SDL renderer is the presenter whose vsync follows the swap interval.
#include "runtime/host/present_cadence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "runtime/config/env/env_record.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/gpu/latency_ring.h"
#include "runtime/gpu/video_telemetry.h"
#include "runtime/devices/gte.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_present.h"
#include "runtime/gpu/widescreen/ws_present.h"
#include "runtime/host/audio_output.h"
#include "runtime/host/frame_diag.h"
#include "runtime/host/frame_present.h"
#include "runtime/host/game_window.h"
#include "runtime/host/mod_setters.h"
#include "runtime/host/sw_present.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/platform/sdl_video.h"
#include "runtime/ui/capture.h"

extern "C" {
double g_guest_frame_period_ms = 1000.0 / 59.94;
double g_frame_period_ms = 1000.0 / 59.94;
// The last timing generation acted on. sync_guest_cadence_to_video_standard compares against it,
// so a generation is handled once.
uint32_t g_video_timing_generation_seen;
bool g_mod_native_vblank_rate;
double g_host_refresh_hz, g_host_refresh_max_hz;
int g_host_refresh_display_idx;
// 0 means no probe has happened yet, which is why a probe at tick 0 is stored as 1.
uint64_t g_host_refresh_last_probe_ms;
int g_video_vsync = 1;
int g_netplay_vsync_forced_off;
int g_frame_interpolation, g_frame_interpolation_fps, g_frame_interpolation_blend;
FramePacer s_frame_pacer;

int s_np_timing_enabled = -1;
uint64_t s_present_last_ms;
uint32_t s_present_gaps_ms[128];
uint32_t s_present_gaps_n;

int g_video_aspect_num = 4, g_video_aspect_den = 3;
bool g_ws_adaptive_view;
int g_ws_adaptive_max_num, g_ws_adaptive_max_den;
bool g_ws_engaged = true;
// Starts at a value ws_projection_choose does not return, so the first engaged refresh differs
// from the stored mode and configures the GTE and the engine.
int g_ws_projection_mode = -1;
int g_ws_projection_num, g_ws_projection_den;
int g_ws_native_wide;
uint32_t g_ws_anchor_addr;
uint8_t g_ws_hud_sprt;
double g_fov_scale = 1.0;
int g_netplay_local_viewport, g_netplay_local_viewport_projection, g_netplay_local_viewport_aspect;
int g_logical_w = 640;
int g_video_scale = 1;

SDL_Window* sdl_window;
SDL_Renderer* sdl_renderer;
// Zero-initialised, so it starts as kind 0, windowed. The saved geometry means nothing until the
// first switch away from windowed fills it.
PsxWindowFullscreen s_window_fullscreen;
}

namespace {

// The same expression as the initial value of both periods, so the exact floating-point comparison
// in the sync function holds for NTSC.
constexpr double kNtscPeriodMs = 1000.0 / 59.94;

// A rate switch that starts with a number above 0, else 0.
double env_positive(const EnvReal& v) { return v.ok && v.value > 0 ? v.value : 0; }

double guest_rate() { return g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0; }

// Within 2 % of the guest rate counts as a match. At 59.94 Hz the tolerance is about 1.2 Hz, so a
// 60 Hz panel matches while 50 and 120 Hz do not. A non-positive guest period matches nothing.
bool matches_guest(double hz) {
    const double rate = guest_rate();
    return hz > 0 && g_guest_frame_period_ms > 0 && std::fabs(hz - rate) <= 0.02 * rate;
}

}  // namespace

extern "C" {

// ---- Cadence ---------------------------------------------------------------------------------------
void sync_guest_cadence_to_video_standard(void) {
    const uint32_t g = psx_video_timing_generation();
    if (g == g_video_timing_generation_seen) return;
    // Recorded before the mod check, so a change that arrives while g_mod_native_vblank_rate is
    // set counts as handled and is not applied later when the flag is cleared.
    g_video_timing_generation_seen = g;
    if (g_mod_native_vblank_rate) return;
    const bool pal = psx_video_timing_is_pal();
    const double period = pal ? 20.0 : kNtscPeriodMs;
    if (period == g_guest_frame_period_ms) return;
    g_guest_frame_period_ms = g_frame_period_ms = period;
    std::printf("vessik: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC", pal ? 50.0 : 59.94);
    if (sdl_window) {
        // Both forces are needed: the panel's rate has usually not changed, only the guest rate it
        // is compared with, and an unforced call would return before the pacing is worked out
        // again.
        refresh_host_display_cadence(1, 1);
        log_present_cadence();
    }
}

void present_cadence_apply_host_refresh(double hz) {
    // Goes back to the guest period first, so a rate adopted from an earlier matching panel does
    // not linger when the new one does not match.
    g_frame_period_ms = g_guest_frame_period_ms;
    if (matches_guest(hz)) {
        // The pacer takes the panel's exact period. With a 60 Hz panel and an NTSC guest it waits
        // 16.6667 ms instead of 16.6834, so the two do not drift apart.
        g_frame_period_ms = 1000.0 / hz;
        std::printf("vessik: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", hz, 1000.0 / hz);
    } else if (hz > 0) {
        std::printf("vessik: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", hz, guest_rate());
    } else {
        std::printf("vessik: host refresh unknown; keeping %.2f Hz pacing\n", guest_rate());
    }
    // Comes last because the swap interval is derived from g_frame_period_ms.
    apply_present_cadence();
}

// Probes the refresh rate of the display the window is on and repaces if it changed. `force_probe`
// skips the time limit below; `force_apply` skips the test for a changed rate, but not the time
// limit.
void refresh_host_display_cadence(int force_apply, int force_probe) {
    if (!sdl_window) return;
    const uint64_t now = SDL_GetTicks64();
    const int d = psx_sdl_display_for_window(sdl_window);
    // Less than a second after the last probe nothing is queried, unless the window has moved to
    // another display. A clock reading below the stored one also lets the probe run.
    if (!force_probe && d == g_host_refresh_display_idx && g_host_refresh_last_probe_ms != 0 &&
        g_host_refresh_last_probe_ms <= now && now - g_host_refresh_last_probe_ms <= 999)
        return;
    g_host_refresh_last_probe_ms = now ? now : 1;
    // Both stay 0 when SDL gives no usable mode; 0 then means an unknown refresh rate everywhere
    // below.
    double hz = 0, max = 0;
    SDL_DisplayMode mode{};
    if (d >= 0 && SDL_GetCurrentDisplayMode(d, &mode) == 0 && mode.refresh_rate > 0) {
        hz = max = mode.refresh_rate;
        // Only modes with the current resolution count towards the maximum; a faster mode at a
        // smaller size is ignored.
        for (int i = 0, n = SDL_GetNumDisplayModes(d); i < n; ++i) {
            SDL_DisplayMode m{};
            if (SDL_GetDisplayMode(d, i, &m) == 0 && m.w == mode.w && m.h == mode.h && m.refresh_rate > max)
                max = m.refresh_rate;
        }
    }
    // The environment values replace the probed ones even when the SDL query failed, so they can
    // supply a rate where none is known.
    if (const double v = env_positive(vessik_env_record().host.host_refresh_hz); v > 0) hz = v;
    if (const double v = env_positive(vessik_env_record().host.host_refresh_max_hz); v > 0) max = v;
    g_host_refresh_max_hz = std::max(hz, max);
    if (force_apply || d != g_host_refresh_display_idx) {
        g_host_refresh_display_idx = d;
        g_host_refresh_hz = hz;  // the OpenGL display rate would be invalidated here
    } else {
        // Compared with the last applied rate, not the last probed one, so small steps add up
        // until they pass 0.05 Hz. The maximum has already been updated at this point.
        if (std::fabs(hz - g_host_refresh_hz) <= 0.05) return;
        g_host_refresh_display_idx = d;
        g_host_refresh_hz = hz;
    }
    present_cadence_apply_host_refresh(hz);
}

// Answers 0 (no sync), 1 or -1 (adaptive). Any one of the conditions forces 0: a requested
// capture, netplay, frame interpolation, disabled or unreliable vsync, no pacing, a g_video_vsync
// other than 1 or -1, or an unknown panel rate.
int present_effective_swap_interval(void) {
    if (psx_capture_requested() || g_netplay_vsync_forced_off || psx_netplay_active() || g_frame_interpolation ||
        psx_present_vsync_disabled() || host_driver_vsync_unreliable() || !(g_frame_period_ms > 0) ||
        (g_video_vsync != 1 && g_video_vsync != -1) || !(g_host_refresh_hz > 0))
        return 0;
    // The panel must reach 98 % of the paced rate. For 59.94 Hz that is about 58.7, so 60 and 144
    // Hz panels sync, while a 50 Hz panel gets 0, since waiting for its refresh would hold the
    // game below full speed.
    return g_host_refresh_hz >= 0.98 * (1000.0 / g_frame_period_ms) ? g_video_vsync : 0;
}

bool host_driver_vsync_unreliable(void) {
    if (vessik_env_record().host.trust_driver_vsync.on) return false;
    // Needs the OpenGL presenter on its render thread with an NVIDIA driver; never here.
    return false;
}

void apply_present_cadence(void) {
    const int i = present_effective_swap_interval();
    // The SDL renderer is told only on or off, so adaptive (-1) becomes plain vsync here; the
    // calls below receive the interval itself.
    if (sdl_renderer) psx_sdl_set_render_vsync(sdl_renderer, i != 0);
    // A Vulkan presenter applies it when its swapchain is next made.
    if (game_window_presenter()) gr_set_swap_interval(i);
    latency_ring_set_present_mode(i);
}

// Independent of vsync: the pacer keeps running as a wall-clock cap even while the driver owns the
// cadence.
bool present_should_wall_pace(void) { return g_frame_period_ms > 0; }

// Stricter than a non-zero swap interval, because the panel must also match the guest rate. A 144
// Hz panel can have synchronized swaps at 59.94 Hz, yet the pacer still sets the rhythm.
bool psx_present_vsync_owns_cadence(void) {
    return g_video_vsync != 0 && g_video_vsync != 2 && !psx_present_vsync_disabled() && !host_driver_vsync_unreliable() &&
           g_frame_period_ms > 0 && !g_frame_interpolation && !g_netplay_vsync_forced_off && !psx_netplay_active() &&
           matches_guest(g_host_refresh_hz);
}

void log_present_cadence(void) {
    // The first branch that holds names the reason, so order matters: each later message relies on
    // the earlier causes having been ruled out.
    if (psx_present_vsync_owns_cadence())
        std::printf("vessik: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                    g_host_refresh_hz, g_frame_period_ms);
    else if (g_frame_period_ms <= 0)
        std::printf("vessik: present cadence: uncapped (no pacer, no vsync)\n");
    else if (g_video_vsync == 0 || g_frame_interpolation || g_netplay_vsync_forced_off)
        std::printf("vessik: present cadence: wall-clock pacer (%.4f ms/frame)\n", g_frame_period_ms);
    else if (host_driver_vsync_unreliable())
        std::printf("vessik: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (%s)\n", g_frame_period_ms,
                    "Windows GL, NVIDIA render thread: DWM composes");
    else if (present_effective_swap_interval() != 0)
        std::printf("vessik: present cadence: wall-clock pacer (%.4f ms/frame); synchronized swaps on %.0f Hz panel\n",
                    g_frame_period_ms, g_host_refresh_hz);
    else if (g_host_refresh_hz > 0)
        std::printf("vessik: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
                    g_frame_period_ms, g_host_refresh_hz);
    else
        std::printf("vessik: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh unknown)\n",
                    g_frame_period_ms);
}

// ---- Netplay present bookkeeping -------------------------------------------------------------------
bool netplay_timing_on(void) {
    // Reads the switch once and caches it; setting s_np_timing_enabled back to -1 makes the next
    // call read it again.
    if (s_np_timing_enabled < 0) s_np_timing_enabled = vessik_env_record().netplay.netplay_timing.on ? 1 : 0;
    return s_np_timing_enabled == 1;
}

void netplay_note_present(void) {
    if (!psx_netplay_active() || !netplay_timing_on()) return;
    const uint64_t now = SDL_GetTicks64();
    // The first present has no predecessor and adds no gap. Once 128 gaps are stored further ones
    // are dropped, but the time of the last present still advances.
    if (s_present_last_ms != 0 && s_present_last_ms <= now && s_present_gaps_n < 128)
        s_present_gaps_ms[s_present_gaps_n++] = uint32_t(now - s_present_last_ms);
    s_present_last_ms = now ? now : 1;
}

int netplay_hold_interval_ms(double frame_period_ms) {
    // 16.68 ms becomes 17 and PAL's 20 stays 20. An uncapped period of 0 or less becomes 8, so the
    // hold still has a limit.
    const long ms = std::lround(frame_period_ms);
    return int(std::clamp<long>(ms, 8, 33));
}

void netplay_hold_last_present_tick(void) {
    static uint64_t s_hold_last_ms;
    const uint64_t now = SDL_GetTicks64();
    const uint64_t interval = uint64_t(netplay_hold_interval_ms(g_frame_period_ms));
    // The interval runs from the last redraw that succeeded. After a failed one the time is
    // unchanged, so the next call tries again at once.
    if (s_hold_last_ms != 0 && s_hold_last_ms <= now && now - s_hold_last_ms < interval) return;
    // The active renderer re-shows its picture if it fills this slot; otherwise the software path
    // redraws the held one.
    if (gr_offers(GPU_SLOT(present_hold_last)) ? gr_present_hold_last() != 0 : sw_present_hold_redraw()) {
        netplay_note_present();
        s_hold_last_ms = now;
    }
}

// The split-screen half to show, 0 or 1 by local port, or -1 for the whole picture. It depends on
// the last frame, so the crop ends when the game leaves split screen.
int netplay_local_viewport_slot(void) {
    if (g_netplay_local_viewport != 1 || !psx_netplay_active() || !gpu_last_frame_vertical_split_screen()) return -1;
    const int port = psx_netplay_local_port();
    return port == 0 || port == 1 ? port : -1;
}

bool netplay_gl_dual_quality(void) { return false; }  // needs the OpenGL presenter

bool crop_present_to_netplay_local_viewport(uint32_t* pixels, int* width, int height) {
    // A width of 1 cannot be halved, so it is refused together with empty pictures.
    if (!pixels || !width || *width <= 1 || height <= 0) return false;
    const int slot = netplay_local_viewport_slot();
    if (slot < 0) return false;
    present_crop_to_half(pixels, width, height, slot);
    return true;
}

void apply_netplay_local_viewport_aspect(int enable) {
    if (!enable || g_netplay_local_viewport != 1 || g_netplay_local_viewport_aspect == 0) {
        gpu_ws_set_netplay_local_viewport(0, 0);
        return;
    }
    gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_port());
    // The local half is widened to the aspect the title's [netplay] block names.
    switch (g_netplay_local_viewport_aspect) {
    case 1: psx_mod_set_fixed_display_aspect(16, 9); break;
    case 2: psx_mod_set_fixed_display_aspect(21, 9); break;
    case 3:
        // The fixed aspect is set first and the adaptive one after it, with 21:9 as the widest
        // allowed.
        psx_mod_set_fixed_display_aspect(16, 9);
        psx_mod_set_adaptive_display_aspect(21, 9);
        break;
    case 4:
        // Cross-multiplied, so an unreduced or reduced form counts alike: 7:3 gives 63 on both
        // sides and is kept as 21:9. Any other aspect becomes 16:9.
        if (g_video_aspect_num * 9 == g_video_aspect_den * 21)
            psx_mod_set_fixed_display_aspect(21, 9);
        else
            psx_mod_set_fixed_display_aspect(16, 9);
        break;
    default: break;
    }
}

// ---- Widescreen projection -------------------------------------------------------------------------
void refresh_widescreen_projection(void) {
    // Until the game has started the picture is held at 4:3. This clears g_ws_engaged and nothing
    // in this function sets it again; the mode of -1 makes the first refresh after re-engaging
    // configure everything afresh.
    if (g_ws_engaged && !fntrace_is_game_started()) {
        g_ws_engaged = false;
        g_ws_projection_mode = -1;
        gte_set_display_aspect(4, 3);
        gpu_ws_configure(4, 3, g_ws_anchor_addr, 0, 0);
    }
    // Passed as a ratio over 1000: a scale of 1.25 gives 1000 and 1250. The lower limit of 1 keeps
    // a tiny scale from rounding to 0. This runs before the engaged test, so the field of view
    // also applies without widescreen.
    if (g_fov_scale > 0 && g_fov_scale != 1.0)
        gte_set_fov_scale(1000, std::max(1, int(g_fov_scale * 1000 + 0.5)));
    else
        gte_set_fov_scale(1, 1);
    if (!g_ws_engaged) return;
    WsProjectionInputs in{};
    in.num = g_video_aspect_num;
    in.den = g_video_aspect_den;
    in.local_viewport = g_netplay_local_viewport == 1;
    in.own_projection = g_netplay_local_viewport_projection != 0;
    in.native_wide = g_ws_native_wide != 0;
    in.netplay = psx_netplay_active() != 0;
    in.split = gpu_last_frame_vertical_split_screen() != 0;
    in.local_view_only = gpu_ws_local_view_only() != 0;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    in.display_ok = !info.disabled && !info.depth24 && info.width > 1 && info.height > 0;
    // The GTE aspect needs no comparison below, as it is 4:3 in modes 0 and 2 and equals the
    // engine aspect in mode 1. A new anchor address or HUD value alone is not passed on; it goes
    // out with the next change of mode or aspect.
    const WsProjection p = ws_projection_choose(in);
    if (p.mode == g_ws_projection_mode && p.engine_num == g_ws_projection_num && p.engine_den == g_ws_projection_den)
        return;
    g_ws_projection_mode = p.mode;
    g_ws_projection_num = p.engine_num;
    g_ws_projection_den = p.engine_den;
    gte_set_display_aspect(p.gte_num, p.gte_den);
    gpu_ws_configure(p.engine_num, p.engine_den, g_ws_anchor_addr, g_ws_hud_sprt, p.mode);
}

WsProjection ws_projection_choose(const WsProjectionInputs& in) {
    const int num = in.num, den = in.den;
    WsProjection p{0, num, den, 4, 3};
    // Any form of 4:3, such as 8:6, needs no widening.
    if (num * 3 == den * 4) return p;
    const bool lv_plain = in.local_viewport && !in.own_projection;
    // Native wide leaves the GTE at 4:3. It is chosen when configured, except for a local viewport
    // with its own projection or one in netplay; a netplay viewport without its own projection
    // gets it during split screen instead.
    if ((!in.local_viewport && in.native_wide) || (lv_plain && in.netplay && in.split) ||
        (lv_plain && !in.netplay && in.native_wide)) {
        p.mode = 2;
        return p;
    }
    if (in.local_view_only) return p;
    if (in.local_viewport && in.netplay && in.split && num * 3 > den * 4 && in.display_ok) {
        // Only half of the split picture is shown locally, so the whole must be twice as wide for
        // that half to fill the display. 16:9 becomes 32:9, and 21:9 becomes 42:9, reduced to
        // 14:3.
        const int n = 2 * num, g = std::gcd(n, den);
        return WsProjection{1, n / g, den / g, n / g, den / g};
    }
    return WsProjection{1, num, den, num, den};
}

void adaptive_display_aspect(int ww, int wh, int max_num, int max_den, int* num, int* den) {
    // One pixel of extra width is still 4:3: 641 × 480 gives 1920 <= 1920, while 642 × 480 falls
    // through to its own ratio, 107:80. With a 21:9 limit, 2560 × 1080 is capped to 21:9 and 1920
    // × 1080 gives 16:9. The 64-bit products cannot overflow for int sizes.
    if ((int64_t(ww) - 1) * 3 <= 4 * int64_t(wh)) {
        *num = 4;
        *den = 3;
    } else if (max_num > 0 && max_den > 0 && int64_t(ww) * max_den >= int64_t(wh) * max_num) {
        *num = max_num;
        *den = max_den;
    } else {
        const int g = std::gcd(ww, wh);
        *num = ww / g;
        *den = wh / g;
    }
}

void refresh_adaptive_display_aspect(void) {
    if (!g_ws_adaptive_view || !sdl_window) return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(sdl_window, &ww, &wh);
    if (ww <= 0 || wh <= 0) return;
    int num = 4, den = 3;
    adaptive_display_aspect(ww, wh, g_ws_adaptive_max_num, g_ws_adaptive_max_den, &num, &den);
    // A native-wide picture wider than the GPU can hold is narrowed to what it can show.
    if (g_ws_native_wide && num * 3 > den * 4) gr_fit_wide_aspect(gpu_ws_display_width(), &num, &den);
    // Compares the terms, not the ratio, so 8:6 after 4:3 would count as a change.
    if (num == g_video_aspect_num && den == g_video_aspect_den) return;
    g_video_aspect_num = num;
    g_video_aspect_den = den;
    gr_set_display_aspect(num, den);
    if (sdl_renderer) {
        // The logical height is fixed at 480 lines per scale step and the width follows: 16:9 at
        // scale 1 gives 7680 / 9 = 853. Multiplying before dividing keeps the rounding loss below
        // one pixel.
        g_logical_w = g_video_scale * num * 480 / den;
        psx_sdl_set_logical_presentation(sdl_renderer, g_logical_w, g_video_scale * 480);
    }
    // Must follow the aspect assignments above, because the projection is computed from those
    // globals.
    refresh_widescreen_projection();
}

// ---- Window ----------------------------------------------------------------------------------------
void clamp_window_aspect_in(int* width, int* height, int num, int den, int uw, int uh) {
    if (!width || !height || num <= 0 || den <= 0) return;
    int w = *width, h;
    if (uw > 0 && uh > 0) {
        // With no width given, the height is a multiple of 240 chosen by the usable height: 1080
        // gives 3 × 240 = 720 lines, or 1280 wide at 16:9. Below 720 usable lines it is 480.
        if (w <= 0) w = uh >= 720 ? num * (uh / 360) * 240 / den : num * 480 / den;
        // The usable width is applied last and so wins over the minimum of 640 on a narrow
        // display.
        w = std::min(std::max(w, 640), uw);
        h = den * w / num;
        // Too tall: the width is derived from the usable height instead. At 16:9, 1920 wide with
        // 1040 usable lines becomes 1848 × 1039. This step may go below 640.
        if (h > uh) {
            w = num * uh / den;
            h = den * w / num;
        }
    } else {
        w = w > 0 ? std::max(w, 640) : std::max(num * 480 / den, 640);
        h = den * w / num;
    }
    *width = w;
    *height = h;
}

void clamp_window_aspect(int* width, int* height, int num, int den) {
    SDL_Rect usable{};
    // Measures display 0, as no window is involved. Before SDL's video start-up, or when the query
    // fails, only the minimum size applies.
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDisplayUsableBounds(0, &usable) == 0)
        clamp_window_aspect_in(width, height, num, den, usable.w, usable.h);
    else
        clamp_window_aspect_in(width, height, num, den, 0, 0);
}

int psx_sdl_display_pixel_height(SDL_Window* window) {
    int d = window ? psx_sdl_display_for_window(window) : 0;
    // A window whose display cannot be found is measured as if on display 0. The answer 0 means
    // the height is unknown.
    if (d < 0) d = 0;
    if (!SDL_WasInit(SDL_INIT_VIDEO) || d >= SDL_GetNumVideoDisplays()) return 0;
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(d, &mode) != 0 || mode.h <= 0) return 0;
    float density = psx_sdl_display_pixel_density(d);
    // Written as a negated test so that NaN also falls back to 1. A mode height of 1080 at density
    // 1.5 gives 1620.
    if (!(density > 0)) density = 1.0f;
    return int(mode.h * density + 0.5);
}

namespace {

void save_windowed(SDL_Window* w, PsxWindowFullscreen* st) {
    const Uint32 flags = SDL_GetWindowFlags(w);
    st->maximized = (flags & SDL_WINDOW_MAXIMIZED) ? 1 : 0;
    st->resizable = (flags & SDL_WINDOW_RESIZABLE) ? 1 : 0;
    st->bordered = (flags & SDL_WINDOW_BORDERLESS) ? 0 : 1;
    // The flags were read first because restoring clears the maximized state; the position and
    // size are read afterwards so that they are the normal ones, not the maximized ones.
    if (st->maximized) {
        SDL_RestoreWindow(w);
        psx_sdl_sync_window(w);
    }
    SDL_GetWindowPosition(w, &st->x, &st->y);
    SDL_GetWindowSize(w, &st->w, &st->h);
    st->cursor_visible = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE ? 1 : 0;
}

// Windowed geometry from the saved state (the results of these calls are not checked).
void restore_windowed(SDL_Window* w, const PsxWindowFullscreen* st, bool maximize) {
    SDL_RestoreWindow(w);
    psx_sdl_sync_window(w);
    SDL_SetWindowBordered(w, st->bordered ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(w, st->resizable ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowSize(w, st->w, st->h);
    SDL_SetWindowPosition(w, st->x, st->y);
    // Comes last, so the saved size is already the window's normal one when it is maximized.
    if (maximize && st->maximized) SDL_MaximizeWindow(w);
}

bool cover_display(SDL_Window* w) {
    const int d = psx_sdl_display_for_window(w);
    SDL_Rect b{};
    // The bounds are fetched before anything is changed, so a failure here leaves the window as it
    // was.
    if (d < 0 || SDL_GetDisplayBounds(d, &b) != 0) return false;
    if (SDL_SetWindowFullscreen(w, 0) != 0) return false;
    SDL_RestoreWindow(w);
    psx_sdl_sync_window(w);
    SDL_SetWindowBordered(w, SDL_FALSE);
    SDL_SetWindowResizable(w, SDL_FALSE);
    SDL_SetWindowPosition(w, b.x, b.y);
    // One row taller than the display: on 1920 × 1080 the window is 1920 × 1081, so its size never
    // equals the display's.
    SDL_SetWindowSize(w, b.w, b.h + 1);
    psx_sdl_sync_window(w);
    return true;
}

// `kind` still holds the old state here, because the switch assigns it only on success; that is
// what the put-back goes by.
int fail_switch(SDL_Window* w, PsxWindowFullscreen* st) {
    psx_window_fullscreen_put_back(w, st);
    return -1;
}

}  // namespace

void psx_window_fullscreen_put_back(SDL_Window* w, PsxWindowFullscreen* st) {
    if (!w || !st) return;
    if (st->kind == 1) {
        if (cover_display(w)) return;
        // Falls into the windowed case below, using the geometry saved when windowed mode was last
        // left. Kind 2 matches neither branch, so nothing is changed for it.
        st->kind = 0;
    }
    if (st->kind == 0) {
        SDL_SetWindowFullscreen(w, 0);
        restore_windowed(w, st, true);
        SDL_ShowCursor(st->cursor_visible ? SDL_ENABLE : SDL_DISABLE);
    }
}

// Returns 0 on success or when already in that kind, -1 on bad arguments or failure. `state` must
// be kept between calls, as it carries the windowed geometry back.
int psx_window_fullscreen_set(SDL_Window* window, PsxWindowFullscreen* state, int kind) {
    if (!window || !state || kind < 0 || kind > 2) return -1;
    if (kind == state->kind) return 0;
    // Saved only when leaving windowed mode. Going from borderless to exclusive must not overwrite
    // the geometry with the display-sized window's.
    if (state->kind == 0) save_windowed(window, state);
    if (kind == 1) {
        if (!cover_display(window)) return fail_switch(window, state);
        state->kind = 1;
        SDL_ShowCursor(SDL_DISABLE);
        return 0;
    }
    SDL_DisplayMode chosen{};
    if (kind == 2) {
        const int d = psx_sdl_display_for_window(window);
        SDL_DisplayMode desktop{};
        if (d < 0 || SDL_GetDesktopDisplayMode(d, &desktop) != 0) return fail_switch(window, state);
        if (!SDL_GetClosestDisplayMode(d, &desktop, &chosen)) return fail_switch(window, state);
        // SDL takes whole rates here, so 59.94 asks for 60 and is accepted: the 0.06 difference is
        // within 0.2 %, about 0.12. A request of 59.5 is refused with 60. A refused or differently
        // sized mode leaves the desktop's closest mode in place.
        if (const double v = env_positive(vessik_env_record().host.exclusive_refresh_hz); v >= 30 && v <= 1000) {
            SDL_DisplayMode want = desktop, alt{};
            want.refresh_rate = int(v + 0.5);
            if (SDL_GetClosestDisplayMode(d, &want, &alt) && alt.w == desktop.w && alt.h == desktop.h &&
                std::fabs(alt.refresh_rate - v) <= 0.002 * v)
                chosen = alt;
        }
    }
    if (SDL_SetWindowFullscreen(window, 0) != 0) return fail_switch(window, state);
    if (kind == 2 && SDL_SetWindowDisplayMode(window, &chosen) != 0) return fail_switch(window, state);
    // Also done on the way to exclusive, to undo borderless geometry, but then without maximizing.
    restore_windowed(window, state, kind == 0);
    if (kind == 0) {
        state->kind = 0;
        SDL_ShowCursor(state->cursor_visible ? SDL_ENABLE : SDL_DISABLE);
        return 0;
    }
    // The display mode has to be set before this, since SDL enters real fullscreen with the mode
    // stored for the window.
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) return fail_switch(window, state);
    state->kind = 2;
    SDL_ShowCursor(SDL_DISABLE);
    return 0;
}

void configure_core_gl_context_attributes(void) {
    // SDL uses these attributes when it creates the window and context, so call this before either
    // exists. The stencil size is a minimum request.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

void present_session_reset(void) {
    frame_present_reset();
    frame_diag_session_reset();
    sw_present_hold_clear();
    // Drops the old session's pacing deadline so that the new one does not wait on it. The
    // cadence, projection and present-gap globals are not assigned here.
    s_frame_pacer.deadline = 0;
    sdl_audio_fadein_left = 0;
    gpu_vblank_clear_deferred_present();
}

}  // extern "C"
