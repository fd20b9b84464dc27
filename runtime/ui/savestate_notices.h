// savestate_notices.h — the front end's side of save states and rewind: what the player is told when
// a request is refused or completes, and the host reset after a machine state was restored (the
// save-state menu image's note that its slots changed is in savestate_menu_image.h).
//
// Called by the save-state poll and rewind through the machine record that
// runtime/host/machine_image_host.cpp installs. Main thread.
//
// LEAST FORM (savestate_notices_least.cpp) until the save-state menu, its image and its host loops
// are written: the notices are the on-screen texts; a restore resets the 24-bit display tracking and
// restages the OpenGL or Vulkan renderer's VRAM. The frame loop's part (the input guard after a
// load, the local mouse, the forced present) is added by the host's wiring of these calls.
#pragma once

extern "C" {

// A refused request, or a load that failed for a reason (is_load 0 save, 1 load; slot -1 for a blob).
void psx_frontend_on_savestate_refused(int is_load, int slot, const char* text);
// A completed save or load of a slot (12 is the quick slot).
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
// A save state or rewind point was restored.
void psx_frontend_on_savestate_loaded(void);

}  // extern "C"
