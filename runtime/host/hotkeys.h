// hotkeys.h — what the frame loop asks of the host hotkeys: the fast-forward latch, mode and speed,
// and whether the fast-forward key is held. Main thread only.
#pragma once

extern "C" {

extern int g_manual_turbo_latched;     // fast-forward latched on by its toggle
extern int g_fast_forward_toggle_mode;  // the key toggles the latch instead of being held
extern double g_fast_forward_multiplier;

// -1 for maximum speed, otherwise 1.0 to 16.0 in steps of 0.1.
double manual_fast_forward_multiplier(void);
// The fast-forward key (or pad shortcut) is held and the window has input focus.
int fast_forward_key_down(void);

}  // extern "C"
