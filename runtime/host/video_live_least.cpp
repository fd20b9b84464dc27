// video_live_least.cpp — LEAST FORM of the live video settings (see video_live.h).
#include "runtime/host/video_live.h"

#include "runtime/host/game_window.h"
#include "runtime/host/present_cadence.h"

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

int psx_video_apply_live(const PsxHostVideoSettings* s) {
    if (!s) return 0;
    PsxHostVideoSettings now{};
    psx_video_current(&now);
    s_applied = *s;
    if (s->fullscreen == now.fullscreen || !sdl_window) return 1;
    if (psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, s->fullscreen) != 0) return 0;
    apply_present_cadence();
    return 1;
}

}  // extern "C"
