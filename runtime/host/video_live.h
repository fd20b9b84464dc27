// video_live.h — the running video settings as one record, and applying a record while the game
// runs. Read by the menu host's snapshot, applied by the pause service.
//
// LEAST FORM (video_live_least.cpp): the record is what was last applied (the configured renderer
// and vsync at start), with fullscreen read from the window; applying records the whole record and
// changes fullscreen live, and the internal resolution on the OpenGL renderer. Every other field
// waits for a restart. Main thread.
#pragma once

#include "runtime/core/host_overlay.h"

extern "C" {

void psx_video_current(PsxHostVideoSettings* out);
// 1 when every change that can apply live did (fullscreen, the OpenGL internal resolution).
int psx_video_apply_live(const PsxHostVideoSettings* settings);

}  // extern "C"
