// offline_input.cpp — the offline input step, mouse and GunCon (see offline_input.h).
#include "runtime/host/offline_input.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/config/env/env_record.h"
#include "runtime/core/host_overlay.h"
#include "runtime/core/mod_controller_source.h"
#include "runtime/core/pad_external_input.h"
#include "runtime/devices/psx_keybinds.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/host/command_line.h"
#include "runtime/host/host_events.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/local_mouse.h"
#include "runtime/host/mod_pad_sources.h"
#include "runtime/host/pad_capture.h"
#include "runtime/host/present_cadence.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_pad.h"
#include "runtime/host/replay_host.h"
#include "runtime/state/replay_session.h"
#include "runtime/state/rewind.h"
#include "runtime/host/menu_loops.h"
#include "runtime/ui/menus.h"
#include "runtime/ui/osd.h"

extern "C" {
// Feeds the emulated controller ports from the host's input while no netplay match supplies it.
// sample_pad_into_sio takes the first source that applies: a replay, then an override word, then
// the resolver for each port, followed by mouse and GunCon. The port 2 override and the held words
// are separate calls that write to the ports directly and stand back while a replay owns port 1.
// Button words are active low throughout, so 0xFFFF means nothing pressed and a cleared bit means
// held.
double g_mouse_frac[2];
double g_mouse_sensitivity = 1.0;
}

namespace {

int s_hold_count = -1;  // -1: PSX_HOLD_PADS not read yet
uint16_t s_hold_words[2] = {0xFFFF, 0xFFFF};
// Remembers that an override word has driven port 2, so that its end releases the buttons once and
// then leaves the port alone.
bool s_port2_driven;
SDL_Cursor* g_guncon_cursor;
bool g_guncon_cursor_on;

// Picks pad mode 1 or 2 for an override word. A live port is asked for its present state,
// otherwise the first player's settings decide. A mod's policy has the last word, but an answer
// other than 1 or 2 is reported and dropped.
int override_mode(int port, uint16_t word) {
    int mode;
    if (live_pad_mode(port))
        mode = (sio_get_pad_analog(port) == 1 || sio_get_pad_config_mode(port)) ? 1 : 2;
    else
        mode = (g_players[0].device == 0 && dev_any_input_enabled()) ? 1 : g_players[0].pad_mode;
    if (const PsxControllerPolicyFn fn = g_mod_controller_policy[port].callback) {
        // The d-pad lies in bits 0x00F0, so the flag beside the word is 1 as soon as one of those
        // four bits is clear.
        VUDEdeControllerPolicyQuery q{48, 1, uint32_t(port), uint32_t(mode == 2 ? 2 : 1), uint32_t(mode == 2 ? 2 : 1), 0,
                                      (word & 0x00F0) != 0x00F0 ? 1u : 0u, word, 0x80, 0x80, 0x80, 0x80};
        const uint32_t r = fn(&q);
        if (r == 1 || r == 2)
            mode = int(r);
        else
            std::fprintf(stderr, "vessik: mod controller policy returned invalid mode %u (player %u)\n", r, 1u);
    }
    return mode;
}

void guncon_step() {
    // In these states the port still gets a report below, with no buttons and x 1, y 10, so a
    // button held when a menu opens does not stay down.
    const bool off = savestate_menu_open() || psx_host_ui_capture_active() || psx_rewind_is_open() ||
                     SDL_GetKeyboardFocus() != sdl_window || psx_netplay_active() || g_mouse_captured;
    uint16_t buttons = 0xFFFF, x = 1, y = 10;
    if (off) {
        if (g_guncon_cursor_on) SDL_SetCursor(SDL_GetDefaultCursor());
        g_guncon_cursor_on = false;
    } else {
        if (!g_guncon_cursor) g_guncon_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
        if (g_guncon_cursor) SDL_SetCursor(g_guncon_cursor);
        g_guncon_cursor_on = true;
        int mx = 0, my = 0, ww = 0, wh = 0;
        SDL_GetMouseState(&mx, &my);
        SDL_GetWindowSize(sdl_window, &ww, &wh);
        const uint8_t* keys = SDL_GetKeyboardState(nullptr);
        bool held[5];
        for (int i = 0; i < 5; ++i) held[i] = psx_keybinds_guncon_held(keys, i) > 0;
        // Input 4 presses the same button as input 0 but also skips the aim below, which makes it
        // a shot off the picture with one key.
        if (held[0] || held[4]) buttons &= ~0x2000;
        if (held[1]) buttons &= ~0x0008;
        if (held[2]) buttons &= ~0x4000;
        if (!held[3] && !held[4]) {
            int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0, h1 = 0, h2 = 0;
            gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &h1, &h2);
            guncon_aim(mx, my, ww, wh, g_video_aspect_num, g_video_aspect_den, psx_video_timing_is_pal() != 0, x1, x2, y1, y2,
                       &x, &y);
        }
    }
    for (int port = 0; port < 2; ++port)
        if (g_players[port].device == 4) sio_set_guncon_state(port, buttons, x, y);
}

void mouse_step() {
    mouse_set_relative(mouse_capture_requested());
    int dx = 0, dy = 0;
    // SDL returns the motion since the previous call, so this is read even when the mouse is not
    // captured. Otherwise the motion gathered meanwhile would arrive as one jump on capture.
    const uint32_t b = SDL_GetRelativeMouseState(&dx, &dy);
    const bool captured = g_mouse_captured && mouse_capture_requested();
    int sx = 0, sy = 0;
    if (captured) {
        // The carry runs once per axis, outside the port loop. Two mouse ports then receive the
        // same counts, and the fraction is not used up twice.
        sx = mouse_motion_carry(&g_mouse_frac[0], dx, g_mouse_sensitivity);
        sy = mouse_motion_carry(&g_mouse_frac[1], dy, g_mouse_sensitivity);
    } else {
        g_mouse_frac[0] = g_mouse_frac[1] = 0;
    }
    for (int port = 0; port < 2; ++port) {
        if (g_players[port].device != 3) continue;
        if (captured) {
            sio_mouse_add_motion(port, sx, sy);
            sio_set_mouse_buttons(port, (b & SDL_BUTTON_LMASK) != 0, (b & SDL_BUTTON_RMASK) != 0);
        } else {
            sio_mouse_clear_input(port);
        }
    }
}

}  // namespace

extern "C" {

int mouse_motion_carry(double* frac, double motion, double sensitivity) {
    const double v = *frac + motion * sensitivity;
    const double whole = std::trunc(v);
    *frac = v - whole;
    return int(whole);
}

void guncon_aim(int mx, int my, int ww, int wh, int num, int den, bool pal, int hstart, int hend, int vstart, int vend,
                uint16_t* ox, uint16_t* oy) {
    *ox = 1;
    *oy = 10;
    if (num < 1 || den < 1) num = 4, den = 3;
    // Fits the picture into the window, bars above and below first, then bars at the sides. A
    // 1280x720 window at 4:3 would need a height of 960, so the picture becomes 960x720 starting
    // at x 160.
    double ax = 0, ay = 0, aw = ww, ah = double(ww) * den / num;
    if (ah <= wh) {
        ay = (wh - ah) / 2;
    } else {
        ah = wh;
        aw = double(wh) * num / den;
        ax = (ww - aw) / 2;
    }
    // An empty window would otherwise divide by zero in the next step.
    if (aw <= 0 || ah <= 0) return;
    const double u = (mx - ax) / aw, v = (my - ay) / ah;
    if (u < 0 || u > 1 || v < 0 || v > 1) return;
    int start = hstart, end = hend;
    // An empty or reversed horizontal range is replaced by a default one, 2560 clocks wide for
    // both standards.
    if (!(start < end)) {
        start = pal ? 624 : 600;
        end = pal ? 3184 : 3160;
    }
    // Converts GPU clocks to the gun's own count with the video standard's clock in MHz. The
    // middle of 600..3160 is 1880, which gives 280 and then 269 after the offset. The clamp starts
    // at 2 so that a hit is never mistaken for the x 1 of a miss.
    const long x = std::lround((u * (end - start) + start) * 8 / (pal ? 53.203425 : 53.693175)) - 11;
    *ox = uint16_t(std::clamp<long>(x, 2, 65535));
    const int lo = pal ? 20 : 16, hi = pal ? 308 : 256;
    const int top = std::max(vstart, lo), bottom = std::min(vend, hi);
    int h = bottom - top, base = vstart;
    if (h <= 0) {
        h = pal ? 288 : 240;
        base = lo;
    }
    *oy = uint16_t(base + std::min(int(std::trunc(h * v)), h - 1));
}

// A null frame leaves the port untouched. Otherwise the self-check is told about the pad whichever
// way it was applied.
void apply_pad_slot_to_sio(int port, const PsxNetPad* f) {
    if (!f) return;
    if (live_pad_mode(port))
        psx_pad_update_input(port, f);
    else
        psx_pad_apply_to_sio(port, f);
    psx_selfcheck_note_pad(port, f->buttons, f->axes, f->pad_type);
}

void sample_pad_into_sio(int override_word) {
    // Worked out anew at each call and set before the early returns, so the swap also ends on time
    // when a replay or an override word drives the port.
    const bool swap = g_controller_ports_swapped && !psx_netplay_active() && !sio_get_multitap() &&
                      !psx_selfcheck_input_locked() && !mod_controller_source_present(0) && !mod_controller_source_present(1);
    sio_set_pads_swapped(swap ? 1 : 0);
    if (replay_session_owns_p1()) {
        apply_replay_p1_to_sio();
        return;
    }
    uint16_t mash = 0xFFFF;
    if (override_word >= 0 || psx_selfcheck_mash_override(&mash)) {
        psx_local_mouse_reset();
        apply_input_override_to_sio(override_word >= 0 ? uint16_t(override_word) : mash);
        return;
    }
    // A console mouse on either port makes both ports sampled, whatever the configured pad count.
    const int ports = (g_players[0].device == 3 || g_players[1].device == 3) ? 2 : std::clamp(g_offline_pad_count, 1, 2);
    const bool consumer = psx_start_consumer_enabled() != 0;
    const uint64_t frame_no = consumer ? psx_start_consumer_offline_frame() : 0;
    const PadExtOps ops = pad_ext_host_ops();
    for (int port = 0; port < ports; ++port) {
        PsxNetPad f{};
        // A port for which the resolver gives no pad is skipped: nothing is applied or noted for
        // it in this frame.
        if (!pad_ext_resolve(&ops, uint32_t(port), &f)) continue;
        apply_pad_slot_to_sio(port, &f);
        if (consumer) psx_start_consumer_note(port, frame_no, f.buttons);
        if (port == 0 && psx_start_bisect_enabled()) {
            const int pressed = (f.buttons & 0x0008) == 0;
            psx_start_bisect_log("offline", frame_no, netplay_sdl_start_held(0), pressed, pressed,
                                 (sio_get_pad_buttons_slot(0) & 0x0008) == 0, 1, 0, 0);
        }
    }
    if (g_headless) return;
    if (g_players[0].device == 3 || g_players[1].device == 3) mouse_step();
    if ((g_players[0].device == 4 || g_players[1].device == 4) && sdl_window) guncon_step();
}

PsxNetPad override_word_pad(uint16_t w, uint8_t* mode) {
    const int m = override_mode(0, w);
    PsxNetPad p{w, {0x80, 0x80, 0x80, 0x80}, 0, 1};
    if (m == 1) {
        // Word 0xFFDF has only 0x0020 clear, so the stick goes to 255 across and stays centred at
        // 0x80 down. When opposite directions are held together, 0x0020 and 0x0040 win.
        p.axes[0] = (w & 0x0020) == 0 ? 255 : (w & 0x0080) == 0 ? 0 : 0x80;
        p.axes[1] = (w & 0x0040) == 0 ? 255 : (w & 0x0010) == 0 ? 0 : 0x80;
        p.pad_type = 1;
    }
    if (mode) *mode = uint8_t(m);
    return p;
}

void apply_input_override_to_sio(uint16_t w) {
    const PsxNetPad p = override_word_pad(w, nullptr);
    // A wheel setting replaces the type, but the sticks keep the values built for the pad mode.
    const int type = g_players[0].wheel ? 2 : p.pad_type;
    sio_set_pad_state_slot(0, w);
    sio_set_pad_sticks(0, p.axes[0], p.axes[1], 0x80, 0x80);
    if (!live_pad_mode(0)) sio_request_pad_type(0, type);
    psx_selfcheck_note_pad(0, w, p.axes, uint8_t(type));
}

// A negative word means no override. The first one after a driven frame releases the buttons,
// which would otherwise stay held. A pad that is already connected keeps its mode.
void apply_input_override_port2(int w) {
    if (replay_session_owns_p1()) return;
    if (w >= 0) {
        s_port2_driven = true;
        if (!sio_get_pad_connected(1)) {
            sio_set_pad_connected(1, 1);
            sio_set_pad_analog(1, 0, 0x80, 0x80, 0x80, 0x80);
        }
        sio_set_pad_state_slot(1, uint16_t(w));
    } else if (s_port2_driven) {
        sio_set_pad_state_slot(1, 0xFFFF);
        s_port2_driven = false;
    }
}

void env_pad_hold_apply(void) {
    if (s_hold_count < 0) {
        s_hold_count = 0;
        unsigned a = 0xFFFF, b = 0xFFFF;
        // sscanf gives -1 for empty text, which would read as not parsed yet, hence the floor of
        // 0. The text "fff7" sets one port, "fff7,ffff" two.
        if (const char* v = vessik_env_record().host.hold_pads.text)
            s_hold_count = std::max(0, std::sscanf(v, "%x,%x", &a, &b));
        s_hold_words[0] = uint16_t(a);
        s_hold_words[1] = uint16_t(b);
        if (s_hold_count > 0) std::printf("vessik: PSX_HOLD_PADS %d port(s)\n", s_hold_count);
    }
    if (s_hold_count <= 0 || replay_session_owns_p1()) return;
    // A held word needs a pad to be read from: a headless run has none connected otherwise.
    sio_set_pad_connected(0, 1);
    sio_set_pad_state_slot(0, s_hold_words[0]);
    if (s_hold_count >= 2) {
        sio_set_pad_connected(1, 1);
        sio_set_pad_state_slot(1, s_hold_words[1]);
    }
}

void toggle_live_pad_mode(int port) {
    // The range test comes first because the later tests use the port number.
    if (port < 0 || port > 1 || !live_pad_mode(port) || !sio_get_pad_connected(port) || savestate_menu_open() ||
        psx_rewind_is_open() || psx_runtime_menu_is_open() || pad_ext_guard_active(nullptr))
        return;
    if (sio_toggle_pad_mode(port))
        host_osd_push(sio_get_pad_analog(port) == 1 ? "Digital mode requested" : "Analog mode requested", 1500);
    else
        host_osd_push("Controller mode is locked by the game", 1500);
}

void offline_input_reset_for_tests(void) {
    s_hold_count = -1;
    s_hold_words[0] = s_hold_words[1] = 0xFFFF;
    s_port2_driven = false;
}

}  // extern "C"
