// pad_capture.cpp — pad frame capture (see pad_capture.h).
#include "runtime/host/pad_capture.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/core/host_overlay.h"
#include "runtime/debug/debug_server.h"
#include "runtime/devices/psx_keybinds.h"
#include "runtime/devices/sio.h"
#include "runtime/host/command_line.h"
#include "runtime/host/host_events.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/present_cadence.h"

extern "C" {
// Bit n stands for SDL button n. While a bit is set, player one's frame shows that button as
// released, both through the mapping tables and through the headless host pad; developer input
// passes 0 instead and ignores claims.
uint32_t g_p1_claimed_buttons;
int g_title_direct_button;
}

namespace {
int s_script_pad = -1;  // a scripted capture's port-1 word, -1 none

// PSX_DEV_INPUT as read on first use: -1 not read yet, then 0 or 1.
int s_dev_input = -1;

// SDL button -> console bit (-1: none), buttons 0..14.
constexpr int kSdlToConsole[15] = {0x4000, 0x2000, 0x8000, 0x1000, 0x0001, -1,     0x0008, 0x0002,
                                   0x0004, 0x0400, 0x0800, 0x0010, 0x0040, 0x0080, 0x0020};

SDL_GameController* gc_of(const PlayerInput& p) { return reinterpret_cast<SDL_GameController*>(p.gamepad); }

// A player's own dead zone counts only when it is above zero; otherwise the shared
// controller_deadzone applies.
int threshold_of(const PlayerInput& p) { return p.deadzone > 0 ? p.deadzone : controller_deadzone; }

// Builds an active-low word: it starts with every bit set, and a pressed entry clears its bits.
// With mask 0x4000 pressed alone, 0xFFFF becomes 0xBFFF. Words from several devices can therefore
// be merged with a plain AND.
uint16_t mapped_word(const ControllerMap& map, SDL_GameController* gc, int threshold, bool analog, uint32_t claimed) {
    uint16_t word = 0xFFFF;
    for (const PsxButtonMap& e : map) {
        for (const ButtonSource& s : e.sources) {
            // In an analog read the four stick axes travel as axis bytes, so they must not press
            // buttons as well. Triggers (axes 4 and 5) still do.
            if (s.kind != 1 && s.index >= 0 && s.index <= 3 && analog) continue;
            if (s.kind == 1 && claimed && s.index < 32 && ((claimed >> s.index) & 1u)) continue;
            if (!psx_controller_binding_pressed(reinterpret_cast<_SDL_GameController*>(gc), button_source_code(s), threshold))
                continue;
            // Only a digital read adds dpad_alias, which lets a stick direction act as the D-pad.
            // One pressed source settles the entry, hence the break.
            word &= uint16_t(~(analog ? e.mask : uint16_t(e.mask | e.dpad_alias)));
            break;
        }
    }
    return word;
}

bool is_single(const PsxButtonMap& e, int kind, int index) {
    return e.sources.size() == 1 && e.sources[0].kind == kind && e.sources[0].index == index;
}

bool entry_active(const PsxButtonMap& e, SDL_GameController* gc, int threshold) {
    for (const ButtonSource& s : e.sources)
        if (psx_controller_binding_pressed(reinterpret_cast<_SDL_GameController*>(gc), button_source_code(s), threshold))
            return true;
    return false;
}

// An unknown name falls back to the first entry, so the map must not be empty. The reference
// points into the map and lives no longer than it does.
const PsxButtonMap& entry(const ControllerMap& m, const char* name) {
    for (const PsxButtonMap& e : m)
        if (std::string(e.name) == name) return e;
    return m[0];
}

// When the four directions are bound to just the two halves of their own axes, the pair is
// converted as one vector and keeps its analog range. Any other binding is treated as on or off
// for each direction.
void stick_pair(const ControllerMap& m, SDL_GameController* gc, int threshold, bool right, uint8_t* bx, uint8_t* by) {
    const char* up = right ? "rs_up" : "ls_up";
    const char* down = right ? "rs_down" : "ls_down";
    const char* left = right ? "rs_left" : "ls_left";
    const char* rt = right ? "rs_right" : "ls_right";
    const int ax = right ? 2 : 0, ay = right ? 3 : 1;
    if (is_single(entry(m, up), 3, ay) && is_single(entry(m, down), 2, ay) && is_single(entry(m, left), 3, ax) &&
        is_single(entry(m, rt), 2, ax)) {
        psx_stick_to_dualshock(SDL_GameControllerGetAxis(gc, SDL_GameControllerAxis(ax)),
                               SDL_GameControllerGetAxis(gc, SDL_GameControllerAxis(ay)), threshold, controller_anti_deadzone,
                               bx, by);
        return;
    }
    *bx = *by = 0x80;
    // The later test wins when opposite directions are held together: right over left, down over
    // up.
    if (entry_active(entry(m, left), gc, threshold)) *bx = 0;
    if (entry_active(entry(m, rt), gc, threshold)) *bx = 255;
    if (entry_active(entry(m, up), gc, threshold)) *by = 0;
    if (entry_active(entry(m, down), gc, threshold)) *by = 255;
}

// Every connected gamepad, opened on demand.
std::vector<SDL_GameController*> connected_gamepads() {
    std::vector<SDL_GameController*> v;
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController* gc = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        // Opened only when SDL has no handle for this instance yet; the handle stays open, so the
        // next call finds it by instance id.
        if (!gc) gc = SDL_GameControllerOpen(i);
        if (gc) v.push_back(gc);
    }
    return v;
}

std::string guid_of(SDL_GameController* gc) {
    char buf[64] = {};
    if (SDL_Joystick* j = SDL_GameControllerGetJoystick(gc)) SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(j), buf, sizeof buf);
    return buf;
}

// A throwaway player around a gamepad, so that the mapping code, which takes a PlayerInput, also
// works for pads no player owns.
PlayerInput temp_player(SDL_GameController* gc) {
    PlayerInput t;
    t.device = 2;
    std::snprintf(t.guid, sizeof t.guid, "%s", guid_of(gc).c_str());
    t.pad_mode = 1;
    t.deadzone = 3277;
    t.gamepad = reinterpret_cast<_SDL_GameController*>(gc);
    return t;
}

// Left stick only, by vector length. The sum is done in double because two axes at -32768 squared
// add up to 2147483648, one more than an int holds.
bool stick_length_exceeds(SDL_GameController* gc, int threshold) {
    const double x = SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_LEFTX);
    const double y = SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_LEFTY);
    return std::sqrt(x * x + y * y) > threshold;
}

// A valid frame with nothing pressed that keeps the pad type, so the console still sees the same
// controller. In mode 3 axes 1 to 3 rest at 0 instead of the centre, as capture_port fills them
// with pressure values; axis 0 stays centred.
void neutral(PsxNetPad* f, uint8_t mode) {
    f->buttons = 0xFFFF;
    for (uint8_t& a : f->axes) a = 0x80;
    if (mode == 3) f->axes[1] = f->axes[2] = f->axes[3] = 0;
    f->pad_type = mode;
    f->valid = 1;
}

bool on_digital_multitap(int port) { return sio_pad_on_multitap(port) && !sio_get_multitap_analog(); }

}  // namespace

extern "C" {

bool psx_host_window_focused(void) { return !sdl_window || SDL_GetKeyboardFocus() == sdl_window; }

const uint8_t* psx_host_keyboard_state(void) { return SDL_GetKeyboardState(nullptr); }

// Rounds to nearest, as 16383 is half the divisor: 16384 gives (4177920 + 16383) / 32767 = 128.
uint8_t trigger_to_u8(int v) { return v <= 0 ? 0 : v >= 32767 ? 255 : uint8_t((v * 255 + 16383) / 32767); }

uint16_t pad_buttons_for(const PlayerInput& p, int player_number, bool analog) {
    SDL_GameController* gc = gc_of(p);
    if (!gc) return 0xFFFF;
    return mapped_word(controller_map_for(p), gc, threshold_of(p), analog, player_number == 1 ? g_p1_claimed_buttons : 0);
}

void pad_sticks_for(const PlayerInput& p, int player_number, uint8_t out[4]) {
    // Centred first, so that every early return below leaves a resting stick.
    for (int i = 0; i < 4; ++i) out[i] = 0x80;
    if (p.device == 1) {
        if (psx_host_window_focused()) psx_keybinds_sticks(psx_host_keyboard_state(), player_number, out);
        return;
    }
    SDL_GameController* gc = gc_of(p);
    if (p.device != 2 || !gc) return;
    const ControllerMap& m = controller_map_for(p);
    stick_pair(m, gc, threshold_of(p), false, &out[0], &out[1]);
    stick_pair(m, gc, threshold_of(p), true, &out[2], &out[3]);
}

// Scales both axes by one factor, so the direction is kept while the length is remapped from dead
// zone..32767 to anti-dead zone..32767. With dead zone 8000, anti-dead zone 0 and x 20000, y 0: t
// is 12000 / 24767, x becomes 15876, and (15876 + 32768) >> 8 gives 190; y gives 128.
void psx_stick_to_dualshock(int16_t x, int16_t y, int deadzone, int anti_deadzone, uint8_t* ox, uint8_t* oy) {
    // At 32767 the divisor 32767 - d below would be zero.
    if (deadzone > 32766) {
        *ox = *oy = 0x80;
        return;
    }
    const double d = std::max(deadzone, 0);
    const double m = std::sqrt(double(x) * x + double(y) * y);
    // Also catches a stick at exactly zero, where the division by m would fail.
    if (d >= m) {
        *ox = *oy = 0x80;
        return;
    }
    const double a = std::clamp(anti_deadzone, 0, 32767);
    // A diagonal can be longer than 32767, so the length is capped before it is scaled.
    const double t = std::clamp((std::min(m, 32767.0) - d) / (32767.0 - d), 0.0, 1.0);
    const double s = (a + (32767.0 - a) * t) / m;
    auto conv = [&](double v) {
        const long r = std::clamp<long>(std::lround(v * s), -32768, 32767);
        return uint8_t((r + 32768) >> 8);
    };
    *ox = conv(x);
    *oy = conv(y);
}

uint16_t pad_from_keyboard(int player_number) {
    if (!psx_host_window_focused()) return 0xFFFF;
    const int w = psx_keybinds_pad_word(psx_host_keyboard_state(), player_number);
    return w < 0 ? 0xFFFF : uint16_t(w);
}

bool dev_any_input_enabled(void) {
    if (s_dev_input < 0) s_dev_input = vessik_env_record().host.dev_input.on ? 1 : 0;
    return s_dev_input == 1;
}

// ANDs the active-low words, so a button held on any gamepad is held in the result: 0xBFFF &
// 0xFFFE is 0xBFFE.
uint16_t dev_all_controllers_buttons(bool analog) {
    uint16_t word = 0xFFFF;
    for (SDL_GameController* gc : connected_gamepads()) {
        const PlayerInput t = temp_player(gc);
        word &= mapped_word(controller_map_for(t), gc, controller_deadzone, analog, 0);
    }
    return word;
}

// Reads the raw axes, not the mapping tables. A pair is written only when it is off centre, so
// values already in out survive an idle gamepad; among several moved ones the last in the list
// wins.
void dev_any_controller_sticks(uint8_t out[4]) {
    for (SDL_GameController* gc : connected_gamepads()) {
        for (int pair = 0; pair < 2; ++pair) {
            uint8_t x = 0x80, y = 0x80;
            psx_stick_to_dualshock(SDL_GameControllerGetAxis(gc, SDL_GameControllerAxis(2 * pair)),
                                   SDL_GameControllerGetAxis(gc, SDL_GameControllerAxis(2 * pair + 1)), controller_deadzone,
                                   controller_anti_deadzone, &x, &y);
            if (x != 0x80 || y != 0x80) {
                out[2 * pair] = x;
                out[2 * pair + 1] = y;
            }
        }
    }
}

// Without a callback on the port the mode passes through unchanged, 3 included. With one, mode 3
// is presented as 1, and a valid answer of 1 or 2 replaces the mode.
int controller_policy_resolve_mode(int port, int player_number, int mode, PadSources src, const PlayerInput& p,
                                   uint16_t buttons, const uint8_t sticks[4]) {
    if (port < 0 || port > 1 || !g_mod_controller_policy[port].callback) return mode;
    VUDEdeControllerPolicyQuery q{};
    q.struct_size = 48;
    q.player = uint32_t(player_number);
    q.slot = uint32_t(port);
    q.mode = q.previous_mode = mode == 2 ? 2 : 1;
    SDL_GameController* gc = gc_of(p);
    if (src.player && p.device == 2 && gc) {
        q.stick_active = stick_length_exceeds(gc, threshold_of(p));
    } else if (src.dev) {
        for (SDL_GameController* g : connected_gamepads())
            if (stick_length_exceeds(g, controller_deadzone)) q.stick_active = 1;
    }
    // The D-pad is looked for on the player's gamepad, then on the developer gamepads, then on the
    // keyboard; each later source is asked only while none has been found.
    if (src.player && p.device == 2 && controller_mapped_dpad_active(p, p.gamepad, p.deadzone)) q.dpad_active = 1;
    if (!q.dpad_active && src.dev)
        for (SDL_GameController* g : connected_gamepads()) {
            const PlayerInput t = temp_player(g);
            if (controller_mapped_dpad_active(t, t.gamepad, controller_deadzone)) q.dpad_active = 1;
        }
    if (!q.dpad_active && src.keyboard && psx_host_window_focused() &&
        psx_keybinds_dpad_active(psx_host_keyboard_state(), player_number) > 0)
        q.dpad_active = 1;
    q.buttons = buttons;
    q.lx = sticks[0];
    q.ly = sticks[1];
    q.rx = sticks[2];
    q.ry = sticks[3];
    const uint32_t r = g_mod_controller_policy[port].callback(&q);
    // Any other answer is logged and the mode asked for is kept.
    if (r == 1 || r == 2) return int(r);
    std::fprintf(stderr, "vessik: mod controller policy returned invalid mode %u (player %u)\n", r, unsigned(player_number));
    return mode;
}

// Turns the host pad into a frame. A live port follows what the game has set, a digital multitap
// stays digital, and otherwise player one's pad_mode decides. Returns the mode used, or 0xFF when
// the frame was neutralised.
int capture_host_layer_pad(PsxNetPad* out, const DebugHostPad& pad, bool neutral_on, bool want_sticks, bool port_flag) {
    const int port = port_flag ? 1 : 0;
    uint16_t b = pad.buttons;
    uint8_t mode = 0;
    bool w = want_sticks, dpad = false;
    if (live_pad_mode(port)) {
        if (sio_get_pad_analog(port) == 1 || sio_get_pad_config_mode(port)) {
            mode = 1;
            w = true;
        }
    } else if (!on_digital_multitap(port)) {
        const bool digital = g_players[0].pad_mode == 2;
        if (!digital) w = true;
        mode = digital ? 0 : 1;
        dpad = digital && !want_sticks;
    }
    // Setting a bit in the active-low word releases the button: claimed SDL button 4 sets 0x0001.
    // Entries without a console bit are skipped.
    for (int i = 0; i < 15; ++i)
        if (((g_p1_claimed_buttons >> i) & 1u) && kSdlToConsole[i] > 0) b |= uint16_t(kSdlToConsole[i]);
    // A digital pad has no stick bytes to carry the movement, so the left stick presses the D-pad
    // bits instead.
    if (dpad) {
        const int x = pad.sticks[0], y = pad.sticks[1];
        if (x > 140) {
            b &= ~0x0020;
            if (y <= 115) b &= ~0x0010;
            if (y > 140) b &= ~0x0040;
        } else {
            if (y <= 115) b &= ~0x0010;
            if (y > 140) b &= ~0x0040;
            // Works out to x <= 115, since 13 steps times 256 is 3328 and passes 3277 while 12
            // steps do not. That matches the bounds of 115 and 140 used for the other directions.
            if ((x - 128) * 256 < -3277) b &= ~0x0080;
        }
    }
    out->buttons = b;
    for (int i = 0; i < 4; ++i) out->axes[i] = w ? pad.sticks[i] : 0x80;
    if (!w) mode = 0;
    out->pad_type = mode;
    out->valid = 1;
    if (neutral_on) {
        out->buttons = 0xFFFF;
        for (uint8_t& a : out->axes) a = 0x80;
        return 0xFF;
    }
    return mode;
}

namespace {

struct CaptureRules {
    bool exclusive;  // the netplay variant: one device per port
    bool neutral;
    bool want_sticks;
    bool debug_port;
};

// Chooses the mode, lets the policy change it, then reads the devices for the final mode. On false
// with valid arguments, out holds a neutral frame with valid 0; with bad arguments it is
// untouched.
bool capture_port(int s, PsxNetPad* out, const CaptureRules& rules) {
    if (!out || s < 0 || s > 1) return false;
    PlayerInput& p = g_players[s];
    const int n = s + 1;
    *out = PsxNetPad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 0};
    const bool ui = !rules.exclusive && psx_host_ui_capture_active();
    DebugHostPad dpad{};
    // On port 0 a headless host pad replaces the player's devices, the keyboard and the policy
    // altogether.
    if (s == 0 && host_headless_pad(&dpad)) {
        if (rules.exclusive)
            capture_host_layer_pad(out, dpad, false, false, rules.debug_port);
        else
            capture_host_layer_pad(out, dpad, ui || rules.neutral, rules.want_sticks, false);
        return true;
    }
    PadSources src{};
    src.dev = !rules.exclusive && s == 0 && dev_any_input_enabled();
    if (p.device == 3 || p.device == 4) return false;
    if (p.device == 0 && !src.dev) return false;
    src.player = p.device == 1 || p.device == 2;
    // The echo guard only concerns port 0, and only the keyboard binds merged on top of the
    // player's device.
    src.keyboard = s == 1 || !steam_desktop_echo_guard();
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    bool read = false;
    int m;
    const bool live = !rules.exclusive && live_pad_mode(s);
    if (live) {
        m = (sio_get_pad_analog(s) == 1 || sio_get_pad_config_mode(s)) ? 1 : 2;
    } else {
        m = on_digital_multitap(s) ? 2 : p.pad_mode;
    }
    if (m == 1 || m == 3) read = true;
    // The policy query carries the stick bytes, so with a callback they are read even for a
    // digital pad.
    if (p.wheel || g_mod_controller_policy[s].callback || (!rules.exclusive && rules.want_sticks)) read = true;
    if (read) pad_sticks_for(p, n, sticks);
    const bool analog_read = m == 1 || m == 3;
    uint16_t word = 0xFFFF;
    // This first word serves the policy query alone.
    if (src.player) word = p.device == 1 ? pad_from_keyboard(n) : pad_buttons_for(p, n, analog_read);
    const int r = controller_policy_resolve_mode(s, n, m, src, p, word, sticks);
    // Translates to the frame's pad type: a wheel is 2 whatever the policy said, and digital, 2
    // until here, becomes 0.
    const uint8_t mode = p.wheel ? 2 : r == 1 ? 1 : r == 3 ? 3 : 0;
    if (!rules.exclusive && (ui || rules.neutral)) {
        neutral(out, mode);
        return true;
    }
    const bool a = mode != 0 || (!rules.exclusive && rules.want_sticks);
    uint16_t b = 0xFFFF;
    // Read again, because the policy may have switched between analog and digital, and that
    // decides whether the sticks press the D-pad.
    if (src.player) b = p.device == 1 ? pad_from_keyboard(n) : pad_buttons_for(p, n, a);
    if (!rules.exclusive) {
        if (src.keyboard) b &= pad_from_keyboard(n);
        if (src.dev) b &= dev_all_controllers_buttons(a);
        if (r == 1 || r == 3 || rules.want_sticks) {
            if (src.keyboard && psx_host_window_focused()) psx_keybinds_sticks(psx_host_keyboard_state(), n, sticks);
            if (src.dev) dev_any_controller_sticks(sticks);
        }
    }
    // Sticks read only for the policy must not leak into a digital frame.
    if (mode == 0 && !(!rules.exclusive && rules.want_sticks) && !p.wheel)
        for (uint8_t& v : sticks) v = 0x80;
    // Axes 1 to 3 become pressures. A pressed button bit gives the full 255; otherwise axes 2 and
    // 3 follow the right and left trigger, or 0 without a gamepad. Axis 1 has its button bit
    // alone.
    if (mode == 3) {
        SDL_GameController* gc = p.device == 2 ? gc_of(p) : nullptr;
        sticks[1] = (b & 0x0400) == 0 ? 255 : 0;
        sticks[2] = (b & 0x4000) == 0 ? 255 : gc ? trigger_to_u8(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) : 0;
        sticks[3] = (b & 0x8000) == 0 ? 255 : gc ? trigger_to_u8(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERLEFT)) : 0;
    }
    out->buttons = b;
    for (int i = 0; i < 4; ++i) out->axes[i] = sticks[i];
    out->pad_type = mode;
    out->valid = 1;
    if (ui) neutral(out, mode);
    return true;
}

}  // namespace

bool capture_pad_slot_view(int port, PsxNetPad* out, bool neutral_on, bool want_sticks) {
    return capture_port(port, out, CaptureRules{false, neutral_on, want_sticks, false});
}

// debug_port matters only when the headless host pad answers for port 0.
bool capture_pad_slot_exclusive(int port, PsxNetPad* out, bool debug_port) {
    return capture_port(port, out, CaptureRules{true, false, false, debug_port});
}

bool host_headless_pad(DebugHostPad* out) {
    if (!g_headless) return false;
    if (debug_server_get_host_pad(out)) return true;
    if (s_script_pad < 0) return false;
    *out = DebugHostPad{uint16_t(s_script_pad), {0x80, 0x80, 0x80, 0x80}, 0, 0};
    // A clear bit means held: 0xFEFF gives l2 255 and r2 0.
    out->l2 = (s_script_pad & 0x0100) ? 0 : 255;
    out->r2 = (s_script_pad & 0x0200) ? 0 : 255;
    return true;
}

// Keeping the low 16 bits makes each scripted word non-negative, so 0xFFFF (nothing pressed) stays
// distinct from -1 (no script).
void host_headless_pad_set_script(int word) { s_script_pad = word < 0 ? -1 : word & 0xFFFF; }

bool p1_host_button_down(void*, int b) {
    DebugHostPad pad{};
    if (host_headless_pad(&pad)) {
        if (b < 0 || b >= 15 || kSdlToConsole[b] < 0) return false;
        return (pad.buttons & kSdlToConsole[b]) == 0;
    }
    SDL_GameController* gc = gc_of(g_players[0]);
    if (!gc || b < 0 || b >= 26 || b >= SDL_CONTROLLER_BUTTON_MAX) return false;
    return SDL_GameControllerGetButton(gc, SDL_GameControllerButton(b)) != 0;
}

int p1_host_axis_value(void*, int a) {
    DebugHostPad pad{};
    if (host_headless_pad(&pad)) {
        // Brings the bytes back to SDL's scale: 0 gives -32768, 128 gives 0, 255 gives 32512.
        // Triggers reach 255 * 128 = 32640.
        if (a >= 0 && a < 4) return (int(pad.sticks[a]) - 128) * 256;
        if (a == 4) return pad.l2 * 128;
        if (a == 5) return pad.r2 * 128;
        return 0;
    }
    SDL_GameController* gc = gc_of(g_players[0]);
    if (!gc || a < 0 || a >= 6) return 0;
    return SDL_GameControllerGetAxis(gc, SDL_GameControllerAxis(a));
}

bool netplay_sdl_start_held(int port) {
    if (port < 0 || port > 1) return false;
    const PlayerInput& p = g_players[port];
    if (p.device == 2) return gc_of(p) && SDL_GameControllerGetButton(gc_of(p), SDL_CONTROLLER_BUTTON_START);
    if (p.device == 1 && psx_host_window_focused()) {
        const int w = psx_keybinds_pad_word(psx_host_keyboard_state(), port + 1);
        // 0x0008 is the Start bit, clear while held; a negative word counts as not held.
        return w >= 0 && (w & 0x0008) == 0;
    }
    return false;
}

// The button index becomes a bit on top of 1000: index 3 gives 1008.
uint32_t title_pad_default(void) { return 1000u + (1u << g_title_direct_button); }

void pad_capture_reset_for_tests(void) { s_dev_input = -1; }

}  // extern "C"
