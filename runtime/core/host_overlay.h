// host_overlay.h — host services shared by the frame loop, the in-game menu, the renderers, the mod
// runtime and the debug server, none of which know one another:
//   - the pause stack: named requests to hold the guest (the host pause loop runs while it is not
//     empty), with an optional veto installed by start-up;
//   - the overlay draw hook (the in-game menu) and the HUD draw hook (mods), called by the OpenGL
//     swap and presentation paths on the render, present or main thread, and safe to replace from the
//     main thread while another thread draws;
//   - the input sink that sees every host input event first, and the UI-capture flag;
//   - the comparison of two sets of video settings: what applies live, what needs a restart;
//   - Windows command-line quoting and relaunching this executable.
// Everything but the draw hooks is main-thread state.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// ---- Pause stack ---------------------------------------------------------------------------------
enum : int { PSX_HOST_PAUSE_MAX = 8 };
typedef int (*PsxHostPauseRefuseFn)(const char* reason);  // nonzero refuses the request

// 0 when the veto refuses or 8 requests are stacked; else pushes reason ("host" for null), 1. The
// text is the caller's and is not copied.
int psx_host_pause_push(const char* reason);
// Removes the newest request whatever its name; nothing when empty.
void psx_host_pause_pop(void);
int psx_host_pause_depth(void);
const char* psx_host_pause_reason(void);  // the newest reason, null when empty
void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseFn fn);

// ---- Draw hooks ----------------------------------------------------------------------------------
typedef void (*PsxHostDrawFn)(int width, int height, void* user);

// Replaces the overlay draw callback (null removes it). Waits until no draw uses the old record
// before freeing it, except when called from inside the callback itself: the old record then stays
// allocated.
void psx_host_overlay_set_draw_cb(PsxHostDrawFn fn, void* user);
int psx_host_overlay_has_draw(void);
void psx_host_overlay_draw(int width, int height);

// Replaces the HUD draw callback: 1 when called from inside the HUD callback (returns at once), else
// 0 after every draw that might still use the old callback has finished.
int psx_host_set_hud_draw_cb(PsxHostDrawFn fn, void* user);
void psx_host_hud_draw(int width, int height);

// ---- Input sink and UI capture -------------------------------------------------------------------
typedef int (*PsxHostInputSinkFn)(void* event, void* ctx);  // nonzero: the event was consumed

void psx_host_set_input_sink(PsxHostInputSinkFn fn, void* ctx);
// 1 when event is not null, a sink is installed and it consumed the event; else 0.
int psx_host_input_sink_dispatch(void* event);
void psx_host_set_ui_capture(int on);
int psx_host_ui_capture_active(void);

// ---- Video settings comparison -------------------------------------------------------------------
struct PsxHostVideoSettings {
    int fullscreen;           // 0/1
    int frame_generation;     // 0/1
    int renderer;
    int internal_resolution;  // -2 = dynamic
    int video_scale;
    int render_thread;        // 0/1
    int present_thread;       // 0/1
    int supersampling;        // thousandths
    int vsync;
};

enum : uint32_t {
    PSX_HOST_VIDEO_LIVE_FULLSCREEN = 0x1,
    PSX_HOST_VIDEO_LIVE_FRAME_GENERATION = 0x40,
    PSX_HOST_VIDEO_LIVE_RESOLUTION = 0x80,
    PSX_HOST_VIDEO_LIVE_VSYNC = 0x100,
    PSX_HOST_VIDEO_RESTART_RENDERER = 0x1,
    PSX_HOST_VIDEO_RESTART_SCALE = 0x2,
    PSX_HOST_VIDEO_RESTART_THREADS = 0x4,
};

// A null a or b gives 0.
uint32_t psx_host_video_live_changes(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b);
uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b);
// As the restart bits, plus 0x2 when the resolution or supersampling differs and the backend cannot
// change the resolution while running (res_live 0).
uint32_t psx_host_video_restart_bits_backend(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b,
                                             int res_live);

// ---- Command line and relaunch -------------------------------------------------------------------
// Quotes one argument for the Windows command line (null counts as empty) into buf, writing at most
// size - 1 characters and always terminating when size >= 1; returns the full length whatever the
// buffer (a null buf only measures).
size_t psx_win_cmdline_quote(const char* arg, char* buf, size_t size);
// Every argument quoted and separated by one space, in a malloc'ed text the caller frees; argc <= 0
// gives ""; a null entry counts as empty; null when memory runs out.
char* psx_win_cmdline_join(int argc, const char* const* argv);

// Starts this executable again with this process's own arguments (or, when the host cannot tell
// them, argv) followed by the extra ones, then ends this process at once with exit code 0 (no static
// destructors). Returns 0 on failure, with nothing started.
int psx_relaunch_self_with(int argc, const char* const* argv, const char* const* extra, int extra_count);
int psx_relaunch_self(int argc, const char* const* argv);

}  // extern "C"
