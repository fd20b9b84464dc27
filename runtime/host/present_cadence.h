// present_cadence.h — timing and geometry around presentation: the frame period the pacer waits
// (the guest's video standard, or the host panel's refresh when the two nearly match), whether the
// driver's vsync or the pacer owns the cadence, the swap interval every presenter gets, the cadence
// log line, netplay present bookkeeping, the widescreen projection handed to the GTE and the
// widescreen engine, the initial window size, the display's pixel height, switching between
// windowed, borderless and exclusive fullscreen, and the per-session reset. Main thread only.
//
// The swap interval reaches whichever presenter the window has: the SDL renderer's vsync, the OpenGL
// context's swap interval, or the Vulkan present mode (taken when the swapchain is next made).
#pragma once

#include <cstdint>

#include "runtime/core/frame_pacing.h"

struct SDL_Window;
struct SDL_Renderer;

extern "C" {

// ---- Cadence ----
extern double g_guest_frame_period_ms;  // 1000 / 59.94 (NTSC) or 20.0 (PAL)
extern double g_frame_period_ms;        // what the pacer waits; <= 0: no pacing
extern uint32_t g_video_timing_generation_seen;
extern bool g_mod_native_vblank_rate;
extern double g_host_refresh_hz, g_host_refresh_max_hz;
extern int g_host_refresh_display_idx;
extern uint64_t g_host_refresh_last_probe_ms;
extern int g_video_vsync;  // 1 on, 0 off, -1 adaptive, 2 variable refresh
extern int g_netplay_vsync_forced_off;
extern int g_frame_interpolation, g_frame_interpolation_fps, g_frame_interpolation_blend;
extern FramePacer s_frame_pacer;

// ---- Netplay present bookkeeping ----
extern int s_np_timing_enabled;  // -1 not read
extern uint64_t s_present_last_ms;
extern uint32_t s_present_gaps_ms[128];
extern uint32_t s_present_gaps_n;

// ---- Viewport and projection ----
extern int g_video_aspect_num, g_video_aspect_den;
extern bool g_ws_adaptive_view;
extern int g_ws_adaptive_max_num, g_ws_adaptive_max_den;
extern bool g_ws_engaged;
extern int g_ws_projection_mode;  // 0 off, 1 scaled, 2 native wide, -1 none yet
extern int g_ws_projection_num, g_ws_projection_den;
extern int g_ws_native_wide;
extern uint32_t g_ws_anchor_addr;
extern uint8_t g_ws_hud_sprt;
extern double g_fov_scale;
extern int g_netplay_local_viewport, g_netplay_local_viewport_projection, g_netplay_local_viewport_aspect;
extern int g_logical_w;
extern int g_video_scale;

// The game window (null until start-up creates it) and the SDL 2D renderer the software
// presentation path draws with.
extern SDL_Window* sdl_window;
extern SDL_Renderer* sdl_renderer;

struct PsxWindowFullscreen {
    int kind;  // 0 windowed, 1 borderless over the display bounds, 2 exclusive
    int x, y, w, h;
    uint8_t maximized, bordered, resizable, cursor_visible;
};
extern PsxWindowFullscreen s_window_fullscreen;

void sync_guest_cadence_to_video_standard(void);
void refresh_host_display_cadence(int force_apply, int force_probe);
int present_effective_swap_interval(void);
void apply_present_cadence(void);
bool host_driver_vsync_unreliable(void);
bool present_should_wall_pace(void);
void log_present_cadence(void);
bool psx_present_vsync_owns_cadence(void);
bool netplay_timing_on(void);
void netplay_note_present(void);
void netplay_hold_last_present_tick(void);
// The hold's re-show interval: the frame period rounded to whole ms, limited to 8..33.
int netplay_hold_interval_ms(double frame_period_ms);
int netplay_local_viewport_slot(void);
bool netplay_gl_dual_quality(void);
bool crop_present_to_netplay_local_viewport(uint32_t* pixels, int* width, int height);
void apply_netplay_local_viewport_aspect(int enable);
void refresh_widescreen_projection(void);
// The display aspect that follows the window in adaptive mode (ww × wh, the widest aspect allowed
// when both limits are positive): 4:3 while the window is not wider, else the limit or the
// window's own reduced ratio.
void adaptive_display_aspect(int ww, int wh, int max_num, int max_den, int* num, int* den);
// Each frame with g_ws_adaptive_view and a window: follows the window's aspect, updating the
// logical size and the projection when it changes.
void refresh_adaptive_display_aspect(void);
void clamp_window_aspect(int* width, int* height, int num, int den);
// The same rule over given usable bounds (0 × 0: none).
void clamp_window_aspect_in(int* width, int* height, int num, int den, int usable_w, int usable_h);
int psx_sdl_display_pixel_height(SDL_Window* window);
int psx_window_fullscreen_set(SDL_Window* window, PsxWindowFullscreen* state, int kind);
// What a failed switch does before it answers -1: the window goes back into the state of the kind
// that stays (the saved windowed geometry; for borderless the display bounds again, or windowed
// with kind 0 when they cannot be had).
void psx_window_fullscreen_put_back(SDL_Window* window, PsxWindowFullscreen* state);
void configure_core_gl_context_attributes(void);
void present_session_reset(void);

// The widescreen projection's rule: the mode (0 off, 1 scaled, 2 native wide), the aspect given to
// the engine and the one given to the GTE, from the display aspect and the netplay viewport.
struct WsProjectionInputs {
    int num, den;         // display aspect
    bool local_viewport;  // the netplay local viewport is on
    bool own_projection;  // ... with its own projection
    bool native_wide;     // native-wide presentation is configured
    bool netplay;         // netplay is active
    bool split;           // the GPU saw a vertical split screen in the last frame
    bool local_view_only; // the engine presents only a local view
    bool display_ok;      // enabled, not 24-bit, wider than 1 pixel, with a visible height
};
struct WsProjection {
    int mode, engine_num, engine_den, gte_num, gte_den;
};
WsProjection ws_projection_choose(const WsProjectionInputs& in);

// Recomputes g_frame_period_ms from the guest period and hz, printing the pacing line.
void present_cadence_apply_host_refresh(double hz);

}  // extern "C"
