// video_live_least.cpp — LEAST FORM of the live video settings (see video_live.h).
#include "runtime/host/video_live.h"

#include <algorithm>

#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/host/game_window.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/resolution.h"

namespace {
bool s_have;
PsxHostVideoSettings s_applied;
}  // namespace

extern "C" {

void psx_video_current(PsxHostVideoSettings* out) {
    if (!out) return;
    if (!s_have) {
        s_applied = PsxHostVideoSettings{};
        s_applied.renderer = g_video_renderer;
        s_applied.video_scale = 1;
        s_applied.supersampling = 1000;
        s_applied.vsync = g_video_vsync;
        s_have = true;
    }
    *out = s_applied;
    out->fullscreen = s_window_fullscreen.kind;
}

// The OpenGL renderer changes its internal resolution while running: the request resolved for the
// display as at start-up, the surfaces rescaled, and dynamic resolution set up again for the new
// ceiling. 0 when the renderer refused the scale.
static int apply_resolution_live(const PsxHostVideoSettings* s, const PsxHostVideoSettings& now) {
    if (!game_window_gl_active() || !gl_renderer_internal_scale_live_capable()) return 1;
    // A resolution chosen anew says whether dynamic resolution goes with it ("auto"); none (0) or
    // the same one, as when only supersampling changed, keeps both as they are.
    if (s->internal_resolution != 0 && s->internal_resolution != now.internal_resolution) {
        g_video_internal_res = s->internal_resolution;
        g_video_dynres = s->internal_resolution == -2;
    }
    if (s->supersampling >= 1000 && s->supersampling <= 4000) g_video_ss_milli = s->supersampling;
    const int scale_before = g_video_scale;
    const int physical = psx_sdl_display_pixel_height(nullptr);
    const int lines = g_video_match_max_lines > 0 ? std::min(physical, g_video_match_max_lines) : physical;
    apply_internal_resolution(lines, 32, physical);
    gl_renderer_set_dynamic_resolution(0);
    const int reached = gl_renderer_set_internal_scale_live(std::max(g_video_scale, 1));
    g_video_scale = reached > 0 ? reached : scale_before;  // a refused change leaves the scale in use
    gl_renderer_set_dynamic_resolution(dynres_wanted());
    dynres_setup(1, gl_renderer_dynamic_resolution_ceiling());
    return reached > 0;
}

int psx_video_apply_live(const PsxHostVideoSettings* s) {
    if (!s) return 0;
    PsxHostVideoSettings now{};
    psx_video_current(&now);
    s_applied = *s;
    if (s->internal_resolution != now.internal_resolution || s->supersampling != now.supersampling)
        if (!apply_resolution_live(s, now)) return 0;
    if (s->fullscreen == now.fullscreen || !sdl_window) return 1;
    if (psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, s->fullscreen) != 0) return 0;
    apply_present_cadence();
    return 1;
}

}  // extern "C"
