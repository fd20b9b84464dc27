// host_events.cpp — host events, hotkeys and fast-forward (see host_events.h).
#include "runtime/host/host_events.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/config/env/env_record.h"
#include "runtime/core/host_overlay.h"
#include "runtime/core/mod_controller_source.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/debug/debug_server.h"
#include "runtime/devices/psx_keybinds.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/command_line.h"
#include "runtime/host/frame_diag.h"
#include "runtime/host/game_window.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/local_mouse.h"
#include "runtime/host/mod_pad_sources.h"
#include "runtime/host/offline_input.h"
#include "runtime/host/pad_capture.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/host/session.h"
#include "runtime/host/video_status.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate_requests.h"
#include "runtime/ui/host_keymap.h"
#include "runtime/ui/host_volume.h"
#include "runtime/host/menu_loops.h"
#include "runtime/ui/disc_tray.h"
#include "runtime/ui/menus.h"
#include "runtime/ui/osd.h"

extern "C" {
double g_fast_forward_preference = 4.0;
// When set, a press of the fast-forward key or pad shortcut flips the latch below instead of
// acting while held.
bool g_fast_forward_toggle_mode;
bool g_manual_turbo_latched;
bool g_controller_ports_swapped;
// The player's wish, flipped by the hotkey. `g_mouse_captured` is what SDL last accepted; the two
// differ while a menu is open or the window has no focus.
bool g_mouse_capture_wanted = true;
bool g_mouse_captured;
// Clock value at which the pad was last seen held; 0 means it has not been.
uint64_t g_valve_echo_last_held_ms;
// Shortcut codes in the form `hotkey_shortcut_down` decodes; 0 or less means unbound.
int32_t g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu, g_hotkey_pad_fast_forward, g_hotkey_pad_fast_forward_toggle;
// Bit n lets shortcut slot n fire from a single button without Back held.
uint32_t g_direct_shortcut_allowed;
int g_configured_fullscreen_kind;
bool g_session_scanlines;
}

namespace {

uint64_t sdl_now_ms() { return SDL_GetTicks64(); }
uint64_t (*s_now_ms)() = sdl_now_ms;
// Levels seen at the previous poll, kept to tell a new press from a held one.
bool s_ff_primary_prev, s_ff_toggle_prev;

bool is_valve_pad(SDL_GameController* gc) {
    return gc && SDL_GameControllerGetVendor(gc) == 0x28DE && SDL_GameControllerGetProduct(gc) != 0x11FF;
}

bool any_mouse_player() { return g_players[0].device == 3 || g_players[1].device == 3; }

bool window_focused_or_none() { return psx_host_window_focused(); }

bool is_ctrl_c(const SDL_KeyboardEvent& k) { return k.keysym.sym == SDLK_c && (k.keysym.mod & KMOD_CTRL); }

bool match(int action, const SDL_KeyboardEvent& k) {
    return host_keymap_match_event(action, k.keysym.sym, k.keysym.scancode, k.keysym.mod) != 0;
}

std::string key_label(int action) {
    char buf[64];
    return host_keymap_label(action, buf, sizeof buf);
}

void disc_cycle() {
    host_osd_push(psx_disc_tray_cycle(0, PSX_DISC_TRAY_FROM_HOTKEY_REINSERT) == PSX_DISC_TRAY_OK
                      ? "CD reinsert"
                      : "Disc changes are unavailable in this game mode.",
                  1500);
}

void toggle_display_perf() {
    // A negative value means not decided yet. The first press takes the environment's setting and
    // then flips it, so a readout that the environment turned on goes off at once.
    if (s_fps_telemetry_enabled < 0) s_fps_telemetry_enabled = vessik_env_record().host.fps_telemetry.on ? 1 : 0;
    s_fps_telemetry_enabled = !s_fps_telemetry_enabled;
    // Copied before the session reset further down, which clears the stored title; the window
    // needs it to get its plain title back.
    const std::string base = frame_diag_base_title();
    if (!s_fps_telemetry_enabled) {
        if (sdl_window && !base.empty()) SDL_SetWindowTitle(sdl_window, base.c_str());
        host_osd_set_status("");
    }
    frame_diag_session_reset();  // counters and the stored base title
    host_osd_push(s_fps_telemetry_enabled ? "FPS readout on" : "FPS readout off", 1500);
}

void toggle_fullscreen() {
    // From a window, the configured kind 2 is kept and any other value gives kind 1; from either
    // fullscreen kind the target is 0.
    const int target = s_window_fullscreen.kind == 0 ? (g_configured_fullscreen_kind == 2 ? 2 : 1) : 0;
    if (psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, target) != 0) {
        host_osd_push("Fullscreen change failed", 1500);
        return;
    }
    // Reached only after a successful change: the present cadence is applied again for the new
    // window state.
    apply_present_cadence();
    log_present_cadence();
    host_osd_push(target ? "Fullscreen" : "Windowed", 1500);
}

// Returns false when leaving a netplay session.
bool key_down(const SDL_KeyboardEvent& k) {
    const bool esc = k.keysym.sym == SDLK_ESCAPE;
    // Auto-repeat is let through only for leaving netplay, the disc cycle and the volume steps.
    // Everything else would flip back and forth while the key is held.
    if (k.repeat) {
        if (esc && psx_netplay_active()) {
            netplay_soft_exit("netplay_escape");
            return false;
        }
        if (is_ctrl_c(k)) disc_cycle();
        if (match(HOST_KEY_VOLUME_UP, k)) host_volume_adjust(5);
        if (match(HOST_KEY_VOLUME_DOWN, k)) host_volume_adjust(-5);
        return true;
    }
    if (match(HOST_KEY_ANALOG_MODE, k) && window_focused_or_none()) {
        toggle_live_pad_mode(0);
        return true;
    }
    // When the menu does not open, the condition fails and the same key may still match an action
    // below.
    if (match(HOST_KEY_OPEN_LAUNCHER, k) && !savestate_menu_open() && !psx_rewind_is_open() && psx_runtime_menu_open())
        return true;
    if (match(HOST_KEY_MOUSE_CAPTURE, k) && any_mouse_player() && !psx_netplay_active()) {
        // The wish is flipped first because `mouse_capture_requested` reads it. The message
        // reports the wish, even if SDL refuses the capture.
        g_mouse_capture_wanted = !g_mouse_capture_wanted;
        mouse_set_relative(mouse_capture_requested());
        char text[96];
        std::snprintf(text, sizeof text, g_mouse_capture_wanted ? "Mouse captured (%s releases)" : "Mouse released (%s captures)",
                      key_label(HOST_KEY_MOUSE_CAPTURE).c_str());
        host_osd_push(text, 1500);
        return true;
    }
    // Tested after the bindings above, so an action bound to Escape there wins on the first press
    // during netplay.
    if (esc && psx_netplay_active()) {
        netplay_soft_exit("netplay_escape");
        return false;
    }
    // The first match wins: a key bound to two actions of this chain runs only the earlier one.
    if (match(HOST_KEY_REWIND, k)) {
        psx_local_mouse_reset();
        psx_rewind_toggle();
    } else if (match(HOST_KEY_SAVE_STATE_MENU, k)) {
        savestate_menu_toggle(k.keysym.sym);
    } else if (match(HOST_KEY_SWAP_CONTROLLER_PORTS, k)) {
        controller_port_swap_toggle();
    } else if (is_ctrl_c(k)) {
        disc_cycle();
    } else if (match(HOST_KEY_QUICK_SAVE, k) || match(HOST_KEY_QUICK_LOAD, k)) {
        // One key bound to both actions does neither, since guessing could overwrite the quick
        // slot or throw away progress.
        if (match(HOST_KEY_QUICK_SAVE, k) && match(HOST_KEY_QUICK_LOAD, k))
            host_osd_push("Quick save/load bindings conflict", 2000);
        else
            savestate_submit_slot(kPsxSaveStateQuickSlot, match(HOST_KEY_QUICK_SAVE, k) ? 1 : 0);
    } else if (match(HOST_KEY_TURBO_TOGGLE, k)) {
        fast_forward_toggle_flip();
    } else if (match(HOST_KEY_CAPTURE_MARK, k)) {
        host_osd_push("Capture mark needs a debug-tools build", 2000);
    } else if (match(HOST_KEY_DISPLAY_PERF, k)) {
        toggle_display_perf();
    } else if (match(HOST_KEY_SCANLINES, k)) {
        psx_video_set_scanlines(g_session_scanlines ? 0 : 1, -1.0f);  // the session's strength stays
        char text[32];
        std::snprintf(text, sizeof text, "Scanlines %s", g_session_scanlines ? "on" : "off");
        host_osd_push(text, 1200);
    } else if (match(HOST_KEY_VOLUME_UP, k)) {
        host_volume_adjust(5);
    } else if (match(HOST_KEY_VOLUME_DOWN, k)) {
        host_volume_adjust(-5);
    } else if (match(HOST_KEY_FULLSCREEN, k)) {
        toggle_fullscreen();
    }
    return true;
}

bool guard_window_active() { return pad_ext_guard_active(nullptr) != 0; }

}  // namespace

extern "C" {

// Null puts SDL's tick count back.
void host_events_set_clock(uint64_t (*now_ms)(void)) { s_now_ms = now_ms ? now_ms : sdl_now_ms; }
uint64_t host_events_now_ms(void) { return s_now_ms(); }

// True while player 1's pad of this kind is held and for 150 ms afterwards. `drain_host_events`
// then drops key and mouse presses, so one pad press does not also act as a keyboard or mouse
// press.
bool steam_desktop_echo_guard(void) {
    const PlayerInput& p = g_players[0];
    SDL_GameController* gc = reinterpret_cast<SDL_GameController*>(p.gamepad);
    if (p.device != 2 || !is_valve_pad(gc)) return false;
    // A player without a dead zone of their own uses the shared one.
    const int dz = p.deadzone > 0 ? p.deadzone : controller_deadzone;
    bool held = false;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && !held; ++b)
        held = SDL_GameControllerGetButton(gc, SDL_GameControllerButton(b)) != 0;
    for (int a = 0; a < 6 && !held; ++a) {
        const int v = SDL_GameControllerGetAxis(gc, SDL_GameControllerAxis(a));
        // Axes 0 to 3 are sticks and move both ways, so the magnitude counts; 4 and 5 are
        // triggers, which rest at 0 and only go up.
        held = a < 4 ? std::abs(v) > dz : v > 4096;
    }
    const uint64_t now = s_now_ms();
    if (held) {
        // A clock reading of 0 is stored as 1, because 0 stands for never held.
        g_valve_echo_last_held_ms = now ? now : 1;
        return true;
    }
    // The order test keeps the unsigned subtraction from wrapping if the clock was replaced by one
    // that runs behind. Last held at 1000, the guard still holds at 1150 and ends at 1151.
    return g_valve_echo_last_held_ms != 0 && now >= g_valve_echo_last_held_ms && now - g_valve_echo_last_held_ms <= 150;
}

bool hotkey_shortcut_down(int slot, int32_t code) {
    // 1000 would be a button mask with no bits, which would otherwise pass the loop below with
    // nothing pressed.
    if (code <= 0 || code == 1000) return false;
    DebugHostPad pad{};
    const bool present = (host_headless_pad(&pad)) || g_players[0].gamepad != nullptr;
    if (!present) return false;
    const bool back = p1_host_button_down(nullptr, 4);
    // Codes 1 to 99 are a button index plus one, taken together with Back (button 4): code 1 is
    // button 0.
    if (code < 100) return back && p1_host_button_down(nullptr, code - 1);
    if (code < 1000) {
        // Codes 100 to 999 name an axis and a direction, odd for positive. Code 109 gives 109 / 2
        // - 50 = axis 4 above 16000; code 108 is the same axis below -16000. Back must be held
        // too.
        const int axis = code / 2 - 50, v = p1_host_axis_value(nullptr, axis);
        return back && ((code & 1) ? v > 16000 : v < -16000);
    }
    // Above 1000 the rest is a mask of buttons that must all be down: 1003 leaves 3, buttons 0 and
    // 1.
    const uint32_t mask = uint32_t(code - 1000);
    int count = 0;
    for (int b = 0; b < 32; ++b) {
        if (!((mask >> b) & 1u)) continue;
        ++count;
        if (!p1_host_button_down(nullptr, b)) return false;
    }
    bool direct = slot >= 0 && slot < 4 && ((g_direct_shortcut_allowed >> slot) & 1u);
    // Slot 0 fires from a lone button only while rewind is enabled and not blocked for the title.
    // Chords of two or more buttons, or Back held, do not depend on this.
    if (slot == 0 && direct) direct = psx_rewind_enabled() && !psx_rewind_title_blocked();
    return count >= 2 || direct || back;
}

void load_host_keymap(const char* argv0) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The file beside the executable wins over one in the working directory. With neither, the
    // loader gets null. The error-code overloads keep a failed lookup from throwing.
    const fs::path beside = exe_dir_from_argv(argv0 ? argv0 : "") / "config.ini";
    std::string path;
    if (fs::is_regular_file(beside, ec))
        path = beside.string();
    else if (fs::is_regular_file("config.ini", ec))
        path = "config.ini";
    host_keymap_load(path.empty() ? nullptr : path.c_str());
}

// The environment's speed comes before the player's preference and may reach 16; -1 stands for no
// limit. Text that is not entirely a number from 1 to 16 is ignored and the preference applies.
double manual_fast_forward_multiplier(void) {
    if (const char* v = vessik_env_record().host.fast_forward_speed.value_or(nullptr)) {
        if (!std::strcmp(v, "max") || !std::strcmp(v, "MAX") || !std::strcmp(v, "0")) return -1;
        char* end = nullptr;
        const double x = std::strtod(v, &end);
        // Rounds to the nearest tenth: 2.25 becomes 22.5, then 23 after adding a half and
        // truncating, so 2.3.
        if (end != v && *end == '\0' && std::isfinite(x) && x >= 1 && x <= 16) return std::trunc(x * 10 + 0.5) / 10;
    }
    const double p = g_fast_forward_preference;
    // Caught here because the limiter below would turn a NaN into 1.0 and an infinity into 5.0.
    if (!std::isfinite(p)) return 4.0;
    return psx_fast_forward_preference(p);
}

double psx_fast_forward_preference(double speed) {
    // Written as a negation so that NaN, which fails every comparison, also ends at 1.0.
    if (!(speed >= 1)) return 1.0;
    return std::trunc(std::fmin(speed, 5.0) * 10 + 0.5) / 10;
}

void fast_forward_toggle_flip(void) {
    g_manual_turbo_latched = !g_manual_turbo_latched;
    if (!g_manual_turbo_latched) {
        host_osd_push("Fast forward: off", 900);
        return;
    }
    const double s = manual_fast_forward_multiplier();
    char text[64];
    if (s < 0)
        std::snprintf(text, sizeof text, "Fast forward: max (locked)");
    else
        std::snprintf(text, sizeof text, "Fast forward: %.1fx (locked)", s);
    host_osd_push(text, 900);
}

// Meant to be polled regularly: it compares the current levels with those of the previous call, so
// a press is seen once however long it is held.
void fast_forward_toggle_poll_buttons(void) {
    const bool toggle = hotkey_shortcut_down(3, g_hotkey_pad_fast_forward_toggle);
    bool key = false;
    // The keyboard is read only with the game window focused, or with no window at all; pad
    // shortcuts are polled either way.
    if (!sdl_window || SDL_GetKeyboardFocus() == sdl_window) {
        uint8_t keys[512];
        psx_keybinds_host_keys(SDL_GetKeyboardState(nullptr), keys);
        key = host_keymap_down(HOST_KEY_TURBO, keys, SDL_GetModState()) != 0;
    }
    const bool primary = key || hotkey_shortcut_down(2, g_hotkey_pad_fast_forward);
    if (g_fast_forward_toggle_mode) {
        // A press is ignored while the toggle shortcut is down. Both levels are stored in either
        // mode, so changing the mode with a button held does not look like a new press.
        if (primary && !s_ff_primary_prev && !toggle) fast_forward_toggle_flip();
        s_ff_primary_prev = primary;
        s_ff_toggle_prev = toggle;
        return;
    }
    s_ff_primary_prev = primary;
    if (toggle && !s_ff_toggle_prev) fast_forward_toggle_flip();
    s_ff_toggle_prev = toggle;
}

void controller_port_swap_toggle(void) {
    // Refused when the port layout is not the player's to change: netplay, a multitap, locked
    // input or a mod supplying either controller.
    if (psx_netplay_active() || sio_get_multitap() || psx_selfcheck_input_locked() || mod_controller_source_present(0) ||
        mod_controller_source_present(1)) {
        host_osd_push(psx_netplay_active() ? "Port swap is unavailable during netplay"
                                           : "Port swap is unavailable with this input setup",
                      1800);
        return;
    }
    g_controller_ports_swapped = !g_controller_ports_swapped;
    sio_set_pads_swapped(g_controller_ports_swapped ? 1 : 0);
    // Motion and presses gathered under the old port order are dropped, and the input guard is
    // armed, before play goes on with the new one.
    psx_local_mouse_reset();
    savestate_input_guard_arm();
    host_osd_push(g_controller_ports_swapped ? "Controller 1 is in console port 2" : "Controller 1 is in console port 1", 1800);
}

bool mouse_capture_requested(void) {
    return !g_headless && !psx_netplay_active() && any_mouse_player() && g_mouse_capture_wanted &&
           (!sdl_window || SDL_GetKeyboardFocus() == sdl_window) && !savestate_menu_open() &&
           !psx_host_ui_capture_active() && !psx_runtime_menu_is_open() && !psx_rewind_is_open();
}

void mouse_set_relative(bool on) {
    if (on == g_mouse_captured || !sdl_window) return;
    // On release, input already gathered for the mouse ports is cleared, or a button held at that
    // moment could stay down in the game.
    if (!on)
        for (int port = 0; port < 2; ++port)
            if (g_players[port].device == 3) sio_mouse_clear_input(port);
    // The state follows only a successful call, so after a failure the next request tries again.
    if (SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0) g_mouse_captured = on;
}

// Returns false as soon as an event ends a netplay session; events still queued are left there.
bool drain_host_events(void) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // Only presses are dropped. Releases pass, so a key that went down earlier can still come
        // up.
        if ((e.type == SDL_KEYDOWN || e.type == SDL_MOUSEBUTTONDOWN) && steam_desktop_echo_guard()) continue;
        // The local mouse sees the event first, then the input sinks; an event either one takes
        // does not reach the hotkeys.
        if (psx_local_mouse_event(&e) || psx_host_input_sink_dispatch(&e)) continue;
        switch (e.type) {
        case SDL_QUIT:
            if (psx_netplay_active()) {
                netplay_soft_exit("sdl_window_close");
                return false;
            }
            // The exit origin is noted before shutdown begins, and `std::exit` does not return, so
            // this case cannot run into the next.
            psx_crash_trace_set_exit_origin("sdl_window_close");
            shutdown_runtime();
            std::exit(0);
        case SDL_WINDOWEVENT:
            // The window lost its picture (uncovered, resized): an unchanged frame is drawn again.
            if ((e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) &&
                game_window_presenter())
                gr_present_window_damaged();
            break;
        case SDL_CONTROLLERDEVICEADDED:
            refresh_player_devices();
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            // For a removal SDL gives the instance id, which is what the players store. Losing one
            // pad closes both players' devices, so that the refresh assigns them anew together.
            if ((g_players[0].gamepad && g_players[0].instance == e.cdevice.which) ||
                (g_players[1].gamepad && g_players[1].instance == e.cdevice.which)) {
                close_player(g_players[0]);
                close_player(g_players[1]);
                refresh_player_devices();
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_MISC1 && window_focused_or_none())
                for (int port = 0; port < 2; ++port)
                    if (g_players[port].device == 2 && g_players[port].gamepad && g_players[port].instance == e.cbutton.which)
                        toggle_live_pad_mode(port);
            break;
        case SDL_MOUSEBUTTONDOWN:
            // Clicks are latched only for a captured mouse in this window. Those SDL makes up from
            // touch, and those arriving while the pad guard is active, are left out.
            if ((e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT) && g_mouse_captured &&
                sdl_window && e.button.windowID == SDL_GetWindowID(sdl_window) && e.button.which != SDL_TOUCH_MOUSEID &&
                mouse_capture_requested() && !guard_window_active())
                for (int port = 0; port < 2; ++port)
                    if (g_players[port].device == 3)
                        sio_mouse_latch_press(port, e.button.button == SDL_BUTTON_LEFT, e.button.button == SDL_BUTTON_RIGHT);
            break;
        case SDL_KEYDOWN:
            if (!key_down(e.key)) return false;
            break;
        default:
            break;
        }
    }
    return true;
}

}  // extern "C"
