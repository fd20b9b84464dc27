// pad_capture.h — one player's host devices into one pad frame for a console port: the button word
// through the mapping tables, the sticks with a radial dead zone, the keyboard binds, developer
// input from every connected gamepad (PSX_DEV_INPUT), the debug server's host pad, and the mod
// controller policy that may switch a port between analog and digital each frame. The offline
// capture serves the external-pad resolver every frame; the netplay capture carries exactly one
// device per port. Main thread only.
#pragma once

#include <cstdint>

#include "psx_net_pad.h"

struct PlayerInput;
struct DebugHostPad;

struct PadSources {
    bool player;    // the player's own device
    bool keyboard;  // the keyboard binds of this player number
    bool dev;       // developer input: every connected gamepad
};

extern "C" {

extern uint32_t g_p1_claimed_buttons;  // SDL buttons a host shortcut claims this frame (player one)
extern int g_title_direct_button;

bool psx_host_window_focused(void);  // the window has input focus, or there is none
const uint8_t* psx_host_keyboard_state(void);
uint16_t pad_buttons_for(const PlayerInput& p, int player_number, bool analog);
void pad_sticks_for(const PlayerInput& p, int player_number, uint8_t out[4]);
void psx_stick_to_dualshock(int16_t x, int16_t y, int deadzone, int anti_deadzone, uint8_t* out_x, uint8_t* out_y);
uint16_t pad_from_keyboard(int player_number);
bool dev_any_input_enabled(void);
uint16_t dev_all_controllers_buttons(bool analog);
void dev_any_controller_sticks(uint8_t out[4]);
int controller_policy_resolve_mode(int port, int player_number, int mode, PadSources sources, const PlayerInput& p,
                                   uint16_t buttons, const uint8_t sticks[4]);
bool capture_pad_slot_view(int port, PsxNetPad* out, bool neutral, bool want_sticks);
bool capture_pad_slot_exclusive(int port, PsxNetPad* out, bool debug_port);
int capture_host_layer_pad(PsxNetPad* out, const DebugHostPad& pad, bool neutral, bool want_sticks, bool port_flag);
// The host pad of a headless run: the debug server's while a client drives one, else a scripted
// capture's port-1 word (L2 and R2 as full triggers), else none.
bool host_headless_pad(DebugHostPad* out);
// The scripted capture's port-1 word for host_headless_pad; -1 takes it away.
void host_headless_pad_set_script(int word);
bool p1_host_button_down(void* user, int button);
int p1_host_axis_value(void* user, int axis);
bool netplay_sdl_start_held(int port);
uint32_t title_pad_default(void);
// A trigger (0..32767) as an analog byte: (v x 255 + 16383) / 32767.
uint8_t trigger_to_u8(int v);
// Forgets the cached PSX_DEV_INPUT (tests).
void pad_capture_reset_for_tests(void);

}  // extern "C"
