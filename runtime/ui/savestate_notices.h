// savestate_notices.h — the front end's side of save states and rewind: what the player is told when
// a request is refused or completes, and the host reset after a machine state was restored (the
// save-state menu image's note that its slots changed is in savestate_menu_image.h).
//
// Called by the save-state poll and rewind through the machine record that
// runtime/host/machine_image_host.cpp installs; the frame loop's save-state menu module
// (runtime/host/menu_loops.cpp) defines them, since they reach the presenters and the input guard.
// Main thread.
#pragma once

extern "C" {

// A refused request, or a load that failed for a reason (is_load 0 save, 1 load; slot -1 for a blob).
void psx_frontend_on_savestate_refused(int is_load, int slot, const char* text);
// A completed save or load of a slot (12 is the quick slot).
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
// A save state or rewind point was restored.
void psx_frontend_on_savestate_loaded(void);

}  // extern "C"
