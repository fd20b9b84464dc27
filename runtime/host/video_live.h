// video_live.h — the running video settings as one record, applying a record while the game runs
// (the in-game menu and the debug server), and saving the choice to settings.toml. Main thread.
//
// A change applies live where the host can: fullscreen, vsync, and the internal resolution and
// supersampling on the OpenGL renderer; frame generation is switched off live when asked to
// change on OpenGL and takes its new value at the next start, like the renderer, the scale and the
// threads. During a netplay session only fullscreen and vsync change.
#pragma once

#include "runtime/core/host_overlay.h"

extern "C" {

// Bit of psx_video_apply_live's result: a change was held back by the netplay session.
enum : int { PSX_HOST_VIDEO_BLOCKED_NETPLAY = 0x08 };

// The settings file changes are saved to ("" saves nothing) and the start's values of the fields
// that only a restart changes. Start-up calls it after reading the player's settings.
void psx_video_set_persisted(const char* settings_path, int frame_generation, int render_thread, int present_thread);
// The settings file given there ("" when none); the in-game menu saves the player's other changes
// into it too.
const char* psx_video_settings_path(void);
void psx_video_current(PsxHostVideoSettings* out);
// Applies what can change live and saves the record; returns the restart bits
// (PSX_HOST_VIDEO_RESTART_*) of what still differs from the start, OR PSX_HOST_VIDEO_BLOCKED_NETPLAY.
int psx_video_apply_live(const PsxHostVideoSettings* wanted);
// The internal resolution and supersampling in effect, whether the last check found a live change
// possible and whether the last requested resolution change failed to apply live (each may be null).
void psx_video_resolution_applied(int* internal_resolution, int* supersampling, int* live_capable, int* live_failed);
// 1 unless the last save of settings.toml failed (the change then stays live, unsaved).
int psx_video_settings_saved(void);

}  // extern "C"
