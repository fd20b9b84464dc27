// sdl_video.h — the SDL video calls the runtime makes, named and shaped as in SDL3, over the host's
// SDL2 (a build against SDL3 defines VESSIK_SDL3 and maps these to SDL3's own calls).
//
// SDL2 has no logical presentation mode, display pixel density or window sync; the letterbox
// logical size, a density of 1.0 and a no-op stand in for them. Display indexes are 0-based.
#pragma once

#include <SDL.h>

#include "runtime/config/env/env_record.h"

// Starts SDL video. SDL falls back to its offscreen driver when the display refuses a connection
// for a moment (an X server answers a connect right after another client's close with EAGAIN now
// and then); that leaves a window the player never sees. With a display named and no driver asked
// for, video is started again (every 10 ms, 50 times) until a display driver takes it. False, with
// SDL's error, when video cannot start or stays on a fallback driver.
inline bool psx_sdl_init_video() {
    const EnvSystemSwitches& env = vessik_env_record().system;
    const char* asked = env.sdl_videodriver.text;
    const bool display = env.display.set() || env.wayland_display.set();
    for (int attempt = 0;; ++attempt) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        const char* driver = SDL_GetCurrentVideoDriver();
        const bool fallback = driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
        if (!fallback || (asked && *asked) || !display) return true;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (attempt == 50) {
            SDL_SetError("SDL fell back to its %s video driver though a display is set", driver);
            return false;
        }
        SDL_Delay(10);
    }
}

// Logical presentation in letterbox mode.
inline bool psx_sdl_set_logical_presentation(SDL_Renderer* r, int w, int h) {
    return SDL_RenderSetLogicalSize(r, w, h) == 0;
}
inline bool psx_sdl_render_texture(SDL_Renderer* r, SDL_Texture* t, const SDL_FRect* src, const SDL_FRect* dst) {
    SDL_Rect s{};
    if (src) s = SDL_Rect{int(src->x), int(src->y), int(src->w), int(src->h)};
    return SDL_RenderCopyF(r, t, src ? &s : nullptr, dst) == 0;
}
inline bool psx_sdl_render_fill_frect(SDL_Renderer* r, const SDL_FRect* rect) { return SDL_RenderFillRectF(r, rect) == 0; }
inline bool psx_sdl_set_render_vsync(SDL_Renderer* r, int on) { return SDL_RenderSetVSync(r, on ? 1 : 0) == 0; }
// The window's display, or -1.
inline int psx_sdl_display_for_window(SDL_Window* w) { return w ? SDL_GetWindowDisplayIndex(w) : -1; }
inline float psx_sdl_display_pixel_density(int) { return 1.0f; }
inline void psx_sdl_sync_window(SDL_Window*) {}
// SDL3's SDL_GL_DestroyContext; a null context is ignored.
inline void psx_sdl_gl_destroy_context(SDL_GLContext context) {
    if (context) SDL_GL_DeleteContext(context);
}
inline bool psx_sdl_texture_scale_nearest(SDL_Texture* t, bool nearest) {
    return SDL_SetTextureScaleMode(t, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear) == 0;
}

// Reads the whole output as ARGB8888, outside the letterbox too (SDL2 reads only the logical
// viewport, so the logical size is lifted for the read and put back).
inline bool psx_sdl_render_read_output(SDL_Renderer* r, void* pixels, int pitch) {
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(r, &lw, &lh);
    if (lw || lh) SDL_RenderSetLogicalSize(r, 0, 0);
    const bool ok = SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels, pitch) == 0;
    if (lw || lh) SDL_RenderSetLogicalSize(r, lw, lh);
    return ok;
}

// SDL keeps some data for every thread that calls it (the thread's current OpenGL context and
// window, its last error text) and frees it by itself only for the threads it started. A thread of
// the runtime's own that calls SDL calls this (once is enough): SDL's data for it is freed as the
// thread ends.
inline void psx_sdl_free_thread_data_at_exit() {
    struct FreeAtExit {
        ~FreeAtExit() { SDL_TLSCleanup(); }
    };
    static thread_local FreeAtExit at_exit;
    (void)at_exit;
}
