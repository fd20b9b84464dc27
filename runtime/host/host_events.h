// host_events.h — the host's event queue, drained once per frame: window close, keyboard hotkeys
// (matched against the host keymap), gamepad hot-plugging, the gamepad mode button and mouse clicks
// for an emulated console mouse. Also the gamepad shortcut codes (rewind, save-state menu,
// fast-forward held and toggled), the fast-forward speed and latch, swapping controller 1 between
// the console ports, the desktop mouse capture, and the echo guard that keeps a Valve controller's
// desktop keyboard and mouse emulation from doubling as hotkeys. Main thread only.
#pragma once

#include <cstdint>

extern "C" {

extern double g_fast_forward_preference;
extern bool g_fast_forward_toggle_mode;
extern bool g_manual_turbo_latched;
extern bool g_controller_ports_swapped;
extern bool g_mouse_capture_wanted;
extern bool g_mouse_captured;
extern uint64_t g_valve_echo_last_held_ms;
extern int32_t g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu, g_hotkey_pad_fast_forward,
    g_hotkey_pad_fast_forward_toggle;
extern uint32_t g_direct_shortcut_allowed;  // one bit per shortcut slot
extern int g_configured_fullscreen_kind;    // 1 borderless, 2 exclusive; 0: borderless
extern bool g_session_scanlines;

// False when it started leaving a netplay session (the frame ends at once).
bool drain_host_events(void);
bool steam_desktop_echo_guard(void);
bool hotkey_shortcut_down(int slot, int32_t code);
void load_host_keymap(const char* argv0);
double manual_fast_forward_multiplier(void);
double psx_fast_forward_preference(double speed);
void fast_forward_toggle_flip(void);
void fast_forward_toggle_poll_buttons(void);
void controller_port_swap_toggle(void);
bool mouse_capture_requested(void);
void mouse_set_relative(bool on);
// The host's millisecond tick the echo guard, the shortcuts, the menus' input guard and key repeats
// read: SDL's, or a fake one (tests; a scripted capture advances it by one guest frame per tick).
void host_events_set_clock(uint64_t (*now_ms)(void));
uint64_t host_events_now_ms(void);

}  // extern "C"
