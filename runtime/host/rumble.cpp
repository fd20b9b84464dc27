// rumble.cpp — DualShock rumble and JogCon force feedback (see rumble.h).
#include "runtime/host/rumble.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "libs/input/effects.h"
#include "runtime/config/env/env_record.h"
#include "runtime/devices/sio.h"
#include "runtime/host/input_devices.h"

extern "C" {
int g_jogcon_ffb;
int g_jogcon_ffb_invert;
uint32_t g_rumble_vblank;
HvinHaptics* g_haptics;
}

namespace {

constexpr uint32_t kEffectLengthMs = 120;
// -1 means the environment has not been read yet. trace_on() replaces it with 0 or 1 on first use,
// so the setting stays fixed for the rest of the process.
int s_rumble_trace = -1;
// Latches a failed creation, so that the per-frame calls to controller_haptics() neither retry it
// nor print the message again.
bool s_haptics_failed;
void (*s_backend_override)(PsxJogconFfbBackend* out, int port);

// Gives null both for a null state and for a state whose device was never opened, so callers need
// a single test before they use the handle.
SDL_Haptic* haptic_of(void* state) {
    return state ? reinterpret_cast<SDL_Haptic*>(static_cast<PsxJogconHaptic*>(state)->haptic) : nullptr;
}

// The default backend points at the player's own haptic state even before a device is open.
// ffb_play and ffb_stop then find a null handle and do nothing.
void backend_for(PsxJogconFfbBackend* out, int port) {
    if (s_backend_override)
        s_backend_override(out, port);
    else
        psx_jogcon_haptic_backend(out, &g_players[port].ffb);
}

bool trace_on() {
    if (s_rumble_trace < 0) s_rumble_trace = vessik_env_record().host.rumble_trace.on ? 1 : 0;
    return s_rumble_trace == 1;
}

}  // namespace

extern "C" {

HvinHaptics* controller_haptics(void) {
    if (!g_haptics && !s_haptics_failed) {
        g_haptics = hvin_haptics_create(2, HvinHapticsConfig{100, 0});
        if (!g_haptics) {
            // Rumble is a comfort, not a reason to stop the game.
            s_haptics_failed = true;
            std::fprintf(stderr, "vessik: rumble engine could not be created; running without rumble\n");
        }
    }
    return g_haptics;
}

// Only the low four bits of each byte count. Strength 0..15 scales to 0..32767, so the negated
// value always fits int16_t. Command 1 pushes one way, 2 the other, and 3..15 select the spring,
// which invert leaves alone. For example, command 2 with strength 8 gives 8 * 32767 / 15 = 17475,
// hence constant -17475, or +17475 when inverted. Command 0 or strength 0 gives the all-zero
// command that update_controller_rumble treats as a stop.
PsxJogconFfb jogcon_ffb_command(uint8_t command, uint8_t strength, bool invert) {
    const int m = (strength & 15) * 32767 / 15;
    const int c = command & 15;
    PsxJogconFfb f{};
    if (c == 0 || m == 0) return f;
    if (c == 1 || c == 2) {
        int v = c == 1 ? m : -m;
        if (invert) v = -v;
        f.constant = int16_t(v);
    } else {
        f.spring = int16_t(m);
    }
    return f;
}

// Handles force feedback directly for each port, but only hands the rumble values to the engine.
// The single tick after the loop is what sends rumble to the gamepads.
void update_controller_rumble(void) {
    const bool trace = trace_on();
    ++g_rumble_vblank;
    HvinHaptics* h = controller_haptics();
    for (int port = 0; port < 2; ++port) {
        PlayerInput& p = g_players[port];
        PsxJogconFfb cmd{};
        uint8_t c = 0, k = 0;
        PsxJogconFfbBackend b{};
        backend_for(&b, port);
        // When this test fails, cmd stays zero, so a force still playing from an earlier frame is
        // stopped by the branch below.
        if (g_jogcon_ffb && sio_get_pad_analog(port) == 2) {
            sio_get_pad_jogcon_motor(port, &c, &k);
            // The flag is set before the attempt, so a device that fails to open is not tried
            // again on every frame. The backend made above holds a pointer to p.ffb, so a device
            // opened here can play in this same frame.
            if (p.gamepad && !p.ffb_tried) {
                p.ffb_tried = true;
                SDL_Joystick* j = SDL_GameControllerGetJoystick(reinterpret_cast<SDL_GameController*>(p.gamepad));
                if (psx_jogcon_haptic_open(&p.ffb, reinterpret_cast<_SDL_Joystick*>(j)))
                    std::printf("vessik runtime: EXPERIMENTAL JogCon force feedback on slot %d (constant %s, spring %s)\n",
                                port + 1, p.ffb.constant_effect >= 0 ? "yes" : "no", p.ffb.spring_effect >= 0 ? "yes" : "no");
            }
            cmd = jogcon_ffb_command(c, k, g_jogcon_ffb_invert != 0);
        }
        // A non-zero command is sent again on every frame to outlast its short length, while the
        // stop is sent once, on the change to zero.
        if (cmd.constant || cmd.spring) {
            if (b.play) b.play(b.user, &cmd, kEffectLengthMs);
            p.ffb_playing = 1;
        } else if (p.ffb_playing) {
            if (b.stop) b.stop(b.user);
            p.ffb_playing = 0;
        }
        // Compares with the previous frame's command, so a steady force prints one line and not
        // one per frame.
        if (trace && (cmd.constant != p.ffb_last.constant || cmd.spring != p.ffb_last.spring))
            std::printf("vessik ffb: slot=%d jogcon cmd=%u strength=%u constant=%d spring=%u host=%s\n", port + 1, c, k,
                        cmd.constant, unsigned(uint16_t(cmd.spring)), p.ffb.haptic ? "wheel" : "none");
        p.ffb_last = cmd;

        uint8_t s = 0, l = 0;
        sio_get_pad_rumble(port, &s, &l);
        uint16_t low = 0, high = 0;
        if (h) {
            // The large motor's byte is widened by 257, which maps 0..255 exactly onto 0..65535
            // (128 becomes 32896, 255 becomes 65535). The small motor is on or off, so any
            // non-zero value asks for full strength.
            hvin_haptics_set(h, uint32_t(port), 0, uint16_t(l * 257), s ? 0xFFFF : 0, HVIN_LAYER_STEADY, 0, 0);
            hvin_haptics_values(h, uint32_t(port), g_rumble_vblank, 0, &low, &high);
            // The instance is shifted by one because SDL instance ids start at 0 and 0 is passed
            // here when there is no gamepad. emit_controller_rumble applies the same shift to find
            // the player again.
            hvin_haptics_route(h, uint32_t(port), p.gamepad ? uint32_t(p.instance + 1) : 0);
        }
        // Turns the engine's values back into motor bytes: 32896 / 257 is 128 again. The small
        // motor reads 255 when the pad left it off but the engine still reports a high value.
        // Without an engine, large is 0 whatever the game asked for.
        const uint8_t small = (s == 0 && high) ? 255 : s, large = uint8_t(low / 257);
        // rumble_logged lets the first frame print even when both motors are at rest; after that
        // only changes do.
        if (trace && (!p.rumble_logged || small != p.rumble_small || large != p.rumble_large)) {
            if (p.gamepad)
                std::printf("vessik rumble: slot=%d small=%u large=%u\n", port + 1, small, large);
            else
                std::printf("vessik rumble: slot=%d small=%u large=%u host=none\n", port + 1, small, large);
        }
        p.rumble_small = small;
        p.rumble_large = large;
        p.rumble_logged = true;
    }
    // Runs after both ports have stored their commands and routes, so the output for either player
    // reflects this frame.
    if (h) hvin_haptics_tick(h, g_rumble_vblank, 0, emit_controller_rumble, nullptr);
}

// Finds the player whose gamepad carries this handle. A handle that matches no connected gamepad
// is dropped silently, as can happen to any output left over for a removed controller.
void emit_controller_rumble(void*, uint32_t device, uint16_t low, uint16_t high, uint32_t duration_ms) {
    for (int port = 0; port < 2; ++port) {
        PlayerInput& p = g_players[port];
        if (!p.gamepad || uint32_t(p.instance + 1) != device) continue;
        // A refusal is printed once while rumble_rejected stays set, yet later commands are still
        // tried.
        if (SDL_GameControllerRumble(reinterpret_cast<SDL_GameController*>(p.gamepad), low, high, duration_ms) != 0 &&
            !p.rumble_rejected) {
            std::fprintf(stderr, "vessik runtime: controller for slot %d rejected rumble: %s\n", port + 1, SDL_GetError());
            p.rumble_rejected = true;
        }
        return;
    }
}

// Switching off stops a playing force at once and does not leave it to the next frame. The haptic
// device stays open and ffb_tried stays set, so switching on again reuses the same device.
void psx_jogcon_ffb_set_player_enabled(int enabled) {
    const int on = enabled ? 1 : 0;
    if (on == g_jogcon_ffb) return;
    if (!on) {
        for (int port = 0; port < 2; ++port) {
            PlayerInput& p = g_players[port];
            if (p.ffb_playing) {
                PsxJogconFfbBackend b{};
                backend_for(&b, port);
                if (b.stop) b.stop(b.user);
            }
            p.ffb_playing = 0;
            p.ffb_last = PsxJogconFfb{};
        }
    }
    g_jogcon_ffb = on;
    std::printf("vessik: EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n", on ? "on" : "off");
}

int psx_jogcon_ffb_player_enabled(void) { return g_jogcon_ffb; }

// On success at least one effect exists; on every failure the state is left empty, with no device
// and both ids at -1. The old contents of st are overwritten without being closed, so a device it
// still holds must be closed beforehand.
bool psx_jogcon_haptic_open(PsxJogconHaptic* st, _SDL_Joystick* joystick) {
    if (!st) return false;
    *st = PsxJogconHaptic{nullptr, -1, -1};
    if (!joystick) return false;
    if (!SDL_WasInit(SDL_INIT_HAPTIC) && SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) return false;
    SDL_Haptic* hp = SDL_HapticOpenFromJoystick(reinterpret_cast<SDL_Joystick*>(joystick));
    if (!hp) return false;
    const unsigned features = SDL_HapticQuery(hp);
    // The effect is uploaded once with level 0, and ffb_play later changes its level. A device
    // without this feature keeps the id -1, which ffb_play skips.
    if (features & SDL_HAPTIC_CONSTANT) {
        SDL_HapticEffect e{};
        e.type = SDL_HAPTIC_CONSTANT;
        e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
        e.constant.direction.dir[0] = 1;
        e.constant.length = kEffectLengthMs;
        st->constant_effect = SDL_HapticNewEffect(hp, &e);
    }
    if (features & SDL_HAPTIC_SPRING) {
        SDL_HapticEffect e{};
        e.type = SDL_HAPTIC_SPRING;
        e.condition.direction.type = SDL_HAPTIC_CARTESIAN;
        e.condition.length = kEffectLengthMs;
        // Saturation is at its maximum, so the strength of the spring is governed by the
        // coefficients that ffb_play sets.
        e.condition.right_sat[0] = e.condition.left_sat[0] = 0xFFFF;
        st->spring_effect = SDL_HapticNewEffect(hp, &e);
    }
    // One working effect is enough to keep the device. SDL returns a negative id when an upload
    // fails, so this also covers a device that lists a feature but refuses the effect.
    if (st->constant_effect < 0 && st->spring_effect < 0) {
        SDL_HapticClose(hp);
        *st = PsxJogconHaptic{nullptr, -1, -1};
        return false;
    }
    st->haptic = reinterpret_cast<_SDL_Haptic*>(hp);
    return true;
}

// Clears the state after closing, so a second call finds no handle and closes nothing twice.
void psx_jogcon_haptic_close(PsxJogconHaptic* st) {
    if (!st) return;
    if (SDL_Haptic* hp = haptic_of(st)) {
        SDL_HapticStopAll(hp);
        SDL_HapticClose(hp);
    }
    *st = PsxJogconHaptic{nullptr, -1, -1};
}

// Keeps the pointer to st, not a copy, so st must outlive the backend.
void psx_jogcon_haptic_backend(PsxJogconFfbBackend* out, PsxJogconHaptic* st) {
    if (!out) return;
    out->user = st;
    out->play = ffb_play;
    out->stop = ffb_stop;
}

// A zero field stops its effect, so going from a constant force to a spring does not leave the old
// push running beside it.
void ffb_play(void* state, const PsxJogconFfb* cmd, uint32_t length_ms) {
    SDL_Haptic* hp = haptic_of(state);
    if (!hp || !cmd) return;
    const PsxJogconHaptic* st = static_cast<PsxJogconHaptic*>(state);
    if (st->constant_effect >= 0) {
        if (cmd->constant) {
            SDL_HapticEffect e{};
            e.type = SDL_HAPTIC_CONSTANT;
            e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
            e.constant.direction.dir[0] = 1;
            e.constant.length = length_ms;
            e.constant.level = cmd->constant;
            // The new level has to be uploaded before the run, or the effect would start with the
            // previous one.
            SDL_HapticUpdateEffect(hp, st->constant_effect, &e);
            SDL_HapticRunEffect(hp, st->constant_effect, 1);
        } else {
            SDL_HapticStopEffect(hp, st->constant_effect);
        }
    }
    if (st->spring_effect >= 0) {
        if (cmd->spring) {
            SDL_HapticEffect e{};
            e.type = SDL_HAPTIC_SPRING;
            e.condition.direction.type = SDL_HAPTIC_CARTESIAN;
            e.condition.length = length_ms;
            e.condition.right_sat[0] = e.condition.left_sat[0] = 0xFFFF;
            e.condition.right_coeff[0] = e.condition.left_coeff[0] = cmd->spring;
            SDL_HapticUpdateEffect(hp, st->spring_effect, &e);
            SDL_HapticRunEffect(hp, st->spring_effect, 1);
        } else {
            SDL_HapticStopEffect(hp, st->spring_effect);
        }
    }
}

void ffb_stop(void* state) {
    if (SDL_Haptic* hp = haptic_of(state)) SDL_HapticStopAll(hp);
}

// The override is consulted each time a backend is made, so a change applies from the next frame's
// update.
void psx_jogcon_backend_override(void (*make)(PsxJogconFfbBackend* out, int port)) { s_backend_override = make; }

}  // extern "C"
