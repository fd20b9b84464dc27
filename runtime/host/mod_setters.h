// mod_setters.h — the host's part of the mod C interface: setters through which game modules and
// the built-in mods change presentation, pacing, disc and input behaviour of the session, and the
// edge-exact reader of the digital pad. Every setter checks its arguments and answers 1 when it
// accepted them, 0 when it refused (most refusals print one "vessik: " line to standard error).
// Session start puts the variables back to their no-choice values (mod_setters_reset) before the
// modules activate. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/host/input_devices.h"

// The caller-owned state of psx_mod_read_digital_pad (152 bytes; struct_size must be 152).
struct VUDEdeDigitalPadState {
    uint32_t struct_size;
    uint32_t generation;
    uint32_t buttons;  // active high, bit i = bit i of the console pad word
    uint32_t valid;
    uint64_t last_frame;
    uint32_t press_counts[16];
    uint32_t pending[16];
};
static_assert(sizeof(VUDEdeDigitalPadState) == 152);

extern "C" {

extern int g_mod_texfilter;             // -1 none
extern bool g_video_texfilter_from_env;
extern int g_video_texfilter;
extern int g_mod_load_wall_multiplier, g_mod_load_release_frames;  // -1 none
extern int g_mod_disc_speed_divisor, g_mod_disc_instant_rate;      // -1 none
extern int g_mod_vsync_forced_off;
// This frame's port-1 input is an injected override (the digital-pad reader then stands aside).
extern bool s_digital_pad_injected_frame;

void psx_mod_set_texture_filter(uint32_t filter);
int psx_mod_allow_direct_shortcut(uint32_t slot);
int psx_presentation_fast_forward(void);
int psx_mod_set_widescreen_hud_size(uint32_t proportional);
int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den);
int psx_mod_set_adaptive_display_aspect(uint32_t widest_num, uint32_t widest_den);
int psx_mod_set_native_vblank_rate(uint32_t fps);
int psx_mod_set_frame_interpolation(uint32_t mode);
int psx_mod_set_frame_interpolation_blend(uint32_t blend);
int psx_mod_set_frame_interpolation_source(uint32_t source);
int psx_mod_set_auto_skip_fmv(uint32_t on);
// A mod's own rumble on a port (0..1), on top of the game's; lasts 8 frames unless renewed.
int psx_mod_set_host_rumble(uint32_t port, uint32_t small, uint32_t large);
int psx_mod_set_bezel_artwork(const char* path);
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget);
int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode);
int psx_mod_set_controller_presentation_policy(uint32_t player, PsxControllerPolicyFn callback,
                                               uint32_t initial_mode, uint32_t config_capable);
// The local player's sticks (left X, left Y, right X, right Y); 1 when read.
int psx_mod_read_local_pad_sticks(uint32_t port, uint8_t out[4]);
// Every press of port 1's digital pad exactly once (up to 4 queued per button); 1 when `out` was
// written, 0 when the state (re)synchronised or the pad is not the local digital pad.
int psx_mod_read_digital_pad(uint32_t port, VUDEdeDigitalPadState* state, uint32_t initial_buttons, uint32_t* out);

void mod_setters_reset(void);

}  // extern "C"

// The bezel artwork a mod chose (empty: none).
extern std::string g_bezel_path;
