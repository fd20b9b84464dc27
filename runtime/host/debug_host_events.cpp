// debug_host_events.cpp — see debug_host_events.h.
#include "runtime/host/debug_host_events.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "runtime/core/host_overlay.h"
#include "runtime/core/psx_menu_host.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/devices/psx_keybinds.h"
#include "runtime/host/audio_output.h"
#include "runtime/host/frame_diag.h"
#include "runtime/host/frame_gate.h"
#include "runtime/host/host_events.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/menu_host.h"
#include "runtime/host/offline_input.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/video_live.h"
#include "runtime/host/video_status.h"
#include "runtime/ui/disc_tray.h"
#include "runtime/ui/host_volume.h"

namespace {

// Feeds made-up keyboard, gamepad and mouse events into SDL's queue and reports the in-game menu's
// state as JSON members. `debug_host_events_install` puts these functions into one service table,
// together with functions and live variables of other host modules, and hands it to the debug
// server. A push only queues an event; its effect comes when the host takes it from the queue. Key
// and mouse events carry the game window's id, or 0 while there is no window.
uint32_t window_id() { return sdl_window ? SDL_GetWindowID(sdl_window) : 0; }

// The keyboard scancode bound to CROSS for player 1, or -1.
int p1_cross_scancode() {
    // The index that finds the name also selects the binding. The first button named CROSS, in any
    // letter case, decides the result.
    for (int i = 0; i < psx_keybinds_button_count(); ++i) {
        const char* name = psx_keybinds_button_name(i);
        if (!name || SDL_strcasecmp(name, "CROSS") != 0) continue;
        const int code = psx_keybinds_get_button(1, i);  // players count from 1
        // Code 0 is SDL's unknown scancode and counts as unbound; a code outside SDL's table also
        // gives -1.
        return code > 0 && code < SDL_NUM_SCANCODES ? code : -1;
    }
    return -1;
}

}  // namespace

extern "C" {

// One call makes one event, so a full key press takes a call with `down` 1 and another with 0.
// Pushed events leave SDL's own keyboard state array unchanged, so code that polls that array does
// not see them.
int psx_debug_push_host_key(const char* name, int down, int mods) {
    if (!name || !*name) return 0;
    const SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc == SDL_SCANCODE_UNKNOWN) return 0;
    // Zeroed so that unset fields have known values; `repeat` stays 0, which makes each key-down
    // look like a fresh press.
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_id();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    // The key symbol is derived from the scancode through the current layout, so handlers that
    // read either one see the same key.
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = Uint16(mods);
    // SDL_PushEvent returns 1 when queued, 0 when an event filter dropped it and a negative number
    // on failure; only the first counts as success.
    return SDL_PushEvent(&e) == 1 ? 1 : 0;
}

int psx_debug_push_host_button(const char* name, int down) {
    if (!name || !*name) return 0;
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
    if (b == SDL_CONTROLLER_BUTTON_INVALID) return 0;
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    // SDL's controller button events identify the pad by its instance id, not by its device index.
    e.cbutton.which = g_players[0].instance;
    e.cbutton.button = Uint8(b);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return SDL_PushEvent(&e) == 1 ? 1 : 0;
}

int psx_debug_push_host_mouse(float x, float y, int wheel) {
    // Looked up once so that the whole gesture is addressed to the same window.
    const uint32_t win = window_id();
    SDL_Event m{};
    // The motion goes first, so the pointer is already at the target when the click or wheel event
    // is handled. Coordinates are cut toward zero: 10.9 becomes 10.
    m.type = SDL_MOUSEMOTION;
    m.motion.windowID = win;
    m.motion.x = int(x);
    m.motion.y = int(y);
    int ok = SDL_PushEvent(&m) == 1;
    if (wheel == 0) {
        // Runs twice, with 1 for the press and then 0 for the release.
        for (int down = 1; down >= 0; --down) {
            SDL_Event c{};
            c.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            c.button.windowID = win;
            c.button.button = SDL_BUTTON_LEFT;
            c.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            c.button.clicks = 1;
            c.button.x = int(x);
            c.button.y = int(y);
            // The push stands left of && so that it still happens after an earlier failure;
            // otherwise a failed press would also suppress the release.
            ok = (SDL_PushEvent(&c) == 1) && ok;
        }
    } else {
        SDL_Event w{};
        w.type = SDL_MOUSEWHEEL;
        w.wheel.windowID = win;
        // Carries only the scroll amount; the position comes from the motion queued before it. In
        // SDL a positive value scrolls away from the user.
        w.wheel.y = wheel;
        ok = (SDL_PushEvent(&w) == 1) && ok;
    }
    return ok ? 1 : 0;
}

int psx_debug_toggle_key(int, char* text, int size) {
    // A null or zero-sized buffer just goes without the text; longer text is cut to fit and
    // terminated.
    if (text && size > 0) std::snprintf(text, size_t(size), "%s", "unavailable (debug tools not built)");
    return 0;
}

void psx_debug_menu_host_json(char* buf, int size) {
    if (!buf || size <= 0) return;
    const auto* provider = static_cast<const PsxMenuProviderRecord*>(psx_menu_provider());
    const PsxMenuProviderRecord* attached = g_ovl;
    // An attached menu takes precedence over the registered provider. When none is attached, the
    // report still names the provider and sets default_selection to 1.
    const PsxMenuProviderRecord* shown = attached ? attached : provider;
    char name[96] = "";
    json_escape_string(name, sizeof name, shown && shown->name ? shown->name : "");
    PsxHostVideoSettings v{};
    int netplay = 0, paused = 0;
    {
        // The three values are copied under the lock so that they belong together. The lock is
        // released before the provider's callback and the formatting, so neither runs while it is
        // held.
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        v = g_ovl_video_current;
        netplay = g_ovl_netplay;
        paused = g_ovl_pause_held;
    }
    // The callback is optional; without an attached menu or a callback, the menu is reported as
    // closed.
    const int open = attached && attached->is_open ? attached->is_open(attached->context) : 0;
    char device[160] = "";
    json_escape_string(device, sizeof device, audio_output_device_name());
    // snprintf returns the length the full text needs, so n below size proves that this part is
    // complete. The second part then starts at buf + n, over the terminator: with n = 400 and size
    // = 1024 it has 624 bytes. If the first part was cut, nothing is appended.
    const int n = std::snprintf(buf, size_t(size),
                  "\"provider\":\"%s\",\"attached\":%d,\"default_selection\":%d,\"open\":%d,\"paused\":%d,"
                  "\"pause_depth\":%d,\"ui_capture\":%d,\"netplay\":%d,\"internal_resolution\":%d,\"fullscreen\":%d,"
                  "\"render_thread\":%d,\"frame_generation\":%d,\"disc_count\":%d,\"disc_mounted\":%d,\"volume\":%d,"
                  "\"p1_deadzone\":%d,\"p2_device\":%d,\"p1_cross_scancode\":%d,\"p1_cross_button\":%d",
                  name, attached ? 1 : 0, attached ? 0 : 1, open, paused, psx_host_pause_depth(),
                  psx_host_ui_capture_active(), netplay, v.internal_resolution, v.fullscreen, v.render_thread,
                  v.frame_generation, psx_disc_tray_disc_count(), psx_disc_tray_mounted_disc(), host_volume_get(),
                  g_players[0].deadzone, g_players[1].device, p1_cross_scancode(),
                  -1);  // the bindings hold keys and mouse buttons only, never a gamepad button
    // The pad shortcuts, the console mouse and the audio device the session runs with.
    if (n > 0 && n < size)
        std::snprintf(buf + n, size_t(size - n),
                      ",\"pad_shortcuts\":[%d,%d,%d,%d],\"mouse_sensitivity\":%.3f,\"mouse_capture\":%d,"
                      "\"audio_device\":\"%s\"",
                      g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu, g_hotkey_pad_fast_forward,
                      g_hotkey_pad_fast_forward_toggle, g_mouse_sensitivity, g_mouse_capture_wanted ? 1 : 0, device);
}

void debug_host_events_install(int headless) {
    // Zeroed first, so a service that is not assigned below stays null.
    DebugHostServices s{};
    s.push_key = psx_debug_push_host_key;
    s.push_button = psx_debug_push_host_button;
    s.push_mouse = psx_debug_push_host_mouse;
    s.toggle_key = psx_debug_toggle_key;
    s.menu_host_json = psx_debug_menu_host_json;
    s.headless = headless;
    s.present_ring_total = present_ring_total;
    s.present_ring_get = present_ring_get;
    // The turbo entries are addresses, so a reader sees each variable's current value, while
    // `headless` above is a copy made at installation. The variables must therefore outlive the
    // server's use of them.
    s.turbo_loads_enabled = &g_turbo_loads_enabled;
    s.turbo_loads_frames = &g_turbo_loads_frames;
    s.load_transition_total = load_transition_total;
    s.load_transition_get = load_transition_get;
    s.audio_out_stats = psx_audio_out_stats;
    s.turbo_audio_sink_enabled = &g_turbo_audio_sink_enabled;
    s.turbo_audio_sink_active = &g_turbo_audio_sink_active;
    s.turbo_audio_sink_frames = &g_turbo_audio_sink_frames;
    s.video_current = psx_video_current;
    s.video_apply_live = psx_video_apply_live;
    s.video_resolution_applied = psx_video_resolution_applied;
    s.video_resolution_info = psx_video_resolution_info;
    s.display_timing_json = psx_display_timing_json;
    s.dynres_status_json = psx_dynres_status_json;
    s.dynres_summary = psx_dynres_summary;
    s.dynres_force = psx_dynres_force;
    s.set_scanlines = psx_video_set_scanlines;
    s.get_scanlines = psx_video_get_scanlines;
    s.window_size = psx_debug_window_size;
    s.display_aspect = psx_debug_display_aspect;
    s.set_native_wide = psx_ws_set_native_wide;
    s.get_native_wide = psx_ws_get_native_wide;
    debug_server_set_host_services(&s);
}

}  // extern "C"
