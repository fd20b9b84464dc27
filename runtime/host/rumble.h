// rumble.h — the emulated pads' motors on the players' host devices, once per frame: DualShock
// rumble through the input library's rumble engine (which also mixes mods' rumble requests) into
// SDL's gamepad rumble, and, when the player turned it on, JogCon force feedback as SDL haptic
// effects (a constant force and a spring) on a wheel. Effects are re-sent every frame with a 120 ms
// length, so a stalled frame loop stops the force within 120 ms. Main thread only.
#pragma once

#include <cstdint>

struct _SDL_Haptic;
struct _SDL_Joystick;

// One force-feedback command: the constant force (negative: the other way) and the spring.
struct PsxJogconFfb {
    int16_t constant;
    int16_t spring;
};

// A wheel's SDL haptic device with its two effects (-1: none).
struct PsxJogconHaptic {
    _SDL_Haptic* haptic;
    int constant_effect;
    int spring_effect;
};

// Where force-feedback commands go; the SDL haptic device normally.
struct PsxJogconFfbBackend {
    void* user;
    void (*play)(void* user, const PsxJogconFfb* command, uint32_t length_ms);
    void (*stop)(void* user);
};

struct HvinHaptics;

extern "C" {

extern int g_jogcon_ffb;         // the player's force-feedback setting
extern int g_jogcon_ffb_invert;  // inverts the constant force
extern uint32_t g_rumble_vblank;
extern HvinHaptics* g_haptics;   // null when the engine could not be made: no rumble

void update_controller_rumble(void);
// The rumble engine's output: the device handle is a gamepad's instance + 1.
void emit_controller_rumble(void* user, uint32_t device, uint16_t low, uint16_t high, uint32_t duration_ms);
// The rumble engine, made on first use (two sources, 100 ms commands re-sent every frame); null,
// after one "vessik: " line, when it cannot be made.
HvinHaptics* controller_haptics(void);
void psx_jogcon_ffb_set_player_enabled(int enabled);
int psx_jogcon_ffb_player_enabled(void);
bool psx_jogcon_haptic_open(PsxJogconHaptic* state, _SDL_Joystick* joystick);
void psx_jogcon_haptic_close(PsxJogconHaptic* state);
void psx_jogcon_haptic_backend(PsxJogconFfbBackend* out, PsxJogconHaptic* state);
void ffb_play(void* state, const PsxJogconFfb* command, uint32_t length_ms);
void ffb_stop(void* state);
// The command a JogCon motor byte pair asks for (command c, strength k).
PsxJogconFfb jogcon_ffb_command(uint8_t command, uint8_t strength, bool invert);
// Replaces how a player's backend is made (tests: virtual pads have no haptic device); null
// restores the SDL haptic backend.
void psx_jogcon_backend_override(void (*make)(PsxJogconFfbBackend* out, int port));

}  // extern "C"
