// launcher_bind_capture.h — the launcher loop's first stop for every SDL event while a binding,
// hotkey or camera capture runs: the event completes, clears or cancels the capture, and the
// result goes to the binding stores (launcher_binds.h, launcher_ini.h) or, for host-kept bindings
// and assist rows, into the model (launcher_capture.h).
//
// Escape cancels every capture; Backspace (not a repeat) clears the binding; a key, mouse button,
// pad button, axis past ±19,999 or (for assist rows) a pad chord completes it. Every event is
// consumed while a capture runs, so none reaches ImGui. A pad capture listens only to the
// player's own gamepad (`selected_capture_pad_instance`); on "psx" the D-pad rows take only the
// D-pad buttons, the other rows refuse them, and the sticks bind only the stick rows. The player
// is the one the controller view shows (the model's config player). On the PlayStation an assist
// key capture takes no mouse click: the game's key map names no mouse buttons. UI thread only.
#pragma once

#include <cstdint>

struct LauncherModel;
union SDL_Event;

// True when the event was consumed (always while a capture runs), false when none runs.
bool try_capture(LauncherModel* m, const SDL_Event& e);
// The gamepad the current player's capture listens to as the launcher's pad id (SDL's instance
// id + 1, launcher_input.h), 0 for none.
int selected_capture_pad_instance(const LauncherModel* m);
// Key and mouse events of other windows are consumed and ignored; 0 (the default) accepts any.
void launcher_capture_set_window(uint32_t window_id);
