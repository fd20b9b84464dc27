// mod_activation.h — plugin activation: turns the committed plan into running code for one game
// session. The session set-up calls `mod_runtime_activate_plugins` at the start of every session,
// after the plan is committed and before the guest runs, then asks `mod_runtime_activation_error`
// and refuses the session when it answers a text.
//
// In order: what plugins set in the previous session is taken back (the HUD callback, every
// session-reset callback, package overrides, widescreen controls, the 8 MB RAM request,
// replacements, the HD texture session); the active plugins' function overrides are armed (a
// failure deactivates the plan before any callback ran); the activation callbacks run in plan
// order; only then do the plan's hooks become live. Activating twice is the same as once.
// Main thread only, while the guest is stopped. An exception from an activation callback restores
// the callback context and reaches the caller.
#pragma once

extern "C" {

void mod_runtime_activate_plugins(void);
// The text of the last activation failure, or null.
const char* mod_runtime_activation_error(void);

}  // extern "C"
