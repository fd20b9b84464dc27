// menu_loops.cpp — the save-state menu and rewind overlay in the frame loop (see menu_loops.h).
#include "runtime/host/menu_loops.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/inert_stubs.h"
#include "runtime/debug/crash_handlers.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/freeze_heartbeat.h"
#include "runtime/devices/psx_keybinds.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/capture_frame.h"
#include "runtime/host/command_line.h"
#include "runtime/host/frame_present.h"
#include "runtime/host/game_window.h"
#include "runtime/host/host_events.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/local_mouse.h"
#include "runtime/host/pad_capture.h"
#include "runtime/host/post_load_probe.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/resolution.h"
#include "runtime/host/session.h"
#include "runtime/host/sw_present.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/netplay/netplay_barrier.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/platform/sleep.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate_requests.h"
#include "runtime/state/savestate_store.h"
#include "runtime/ui/host_keymap.h"
#include "runtime/ui/osd.h"
#include "runtime/ui/savestate_menu_image.h"
#include "runtime/ui/savestate_notices.h"

extern "C" {
// Holds the frame loop while the save-state menu or the rewind overlay is open. Both use the same
// frame: `pause_loop_begin`, then one input turn and one `pause_loop_turn_end` after another until
// the overlay has closed, then `pause_loop_end`. Menu keys and pad buttons end in one submit path,
// which refuses bad requests, sends the others to netplay or to the save-state requests, and arms
// an input guard before a load. The callbacks near the end report results and make presentation
// start again after a restore.
uint32_t g_savestate_input_guard_min_until;
// Both limits are millisecond times of the same clock as `now_ms`. An upper limit of 0 means that
// the guard is off.
uint32_t g_savestate_input_guard_max_until;
}

namespace {

constexpr int kMenuSlots = 12;
// The guard lasts at least 90 ms and at most 700 ms; a held direction moves the slot once every
// 160 ms.
constexpr uint32_t kGuardMinMs = 90, kGuardMaxMs = 700, kStepMs = 160;
constexpr int kStickSteer = 16000;
// Console pad bits, active low.
constexpr uint16_t kSelect = 0x0001, kR3 = 0x0004, kUp = 0x0010, kRight = 0x0020, kDown = 0x0040, kLeft = 0x0080,
                   kCircle = 0x2000, kCross = 0x4000, kSquare = 0x8000;

// Closing the menu clears `open` but not `slot`, so it opens again on the slot last chosen.
struct SaveStateMenu {
    int open = 0, slot = 0, open_key = 0, ignore_toggle_release = 0, key_direction = 0;
    // The pad poll's edges and the held direction's repeat.
    bool prev_load = false, prev_save = false, prev_cancel = false, prev_toggle = false;
    int held_dir = 0;
    uint32_t last_step_ms = 0;
};
SaveStateMenu s_menu;
bool s_rewind_toggle_prev;

// Cut to 32 bits, the clock wraps after about 49 days. Code that uses it therefore compares
// differences, not the times themselves.
uint32_t now_ms() { return uint32_t(host_events_now_ms()); }

// Without a window there is no focus to lose, so this counts as focused.
bool key_focus() { return !sdl_window || SDL_GetKeyboardFocus() == sdl_window; }

// Null means that states can be used. The game-mode block is tested first and so hides the netplay
// message.
const char* unavailable_text() {
    if (savestate_title_blocked() || !psx_mod_netplay_savestates_supported())
        return "SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE";
    if (psx_netplay_active() && !psx_netplay_is_host()) return "ONLY THE NETPLAY HOST CAN SAVE OR LOAD";
    return nullptr;
}

bool states_blocked() { return savestate_title_blocked() || !psx_mod_netplay_savestates_supported(); }

void close_menu_with_notice() {
    s_menu.open = 0;
    s_menu.key_direction = 0;
    savestate_menu_sync_overlay();
    host_osd_push("Save states closed", 800);
}

// Player one's console pad word for the menus: the headless host pad, the keyboard, or the gamepad.
uint16_t p1_pad_word() {
    DebugHostPad pad{};
    // The headless pad comes first when there is one. Bits are active low, so 0xFFFF, returned
    // wherever there is no usable input, reads as nothing pressed.
    if (host_headless_pad(&pad)) return pad.buttons;
    const PlayerInput& p = g_players[0];
    if (p.device == 1) {
        // Without focus the keyboard is ignored, so typing in another window can't steer the menu.
        if (!psx_host_window_focused()) return 0xFFFF;
        const int w = psx_keybinds_pad_word(psx_host_keyboard_state(), 1);
        return w < 0 ? 0xFFFF : uint16_t(w);
    }
    if (p.device == 2 && p.gamepad) return pad_buttons_for(p, 1, false);
    return 0xFFFF;
}

// A cleared bit is a pressed button: with only cross down the word is 0xBFFF, and 0xBFFF & 0x4000
// is 0.
bool pressed(uint16_t word, uint16_t bit) { return (word & bit) == 0; }

bool key_held(SDL_Scancode a, SDL_Scancode b) {
    if (!sdl_window || !key_focus()) return false;
    const uint8_t* keys = SDL_GetKeyboardState(nullptr);
    return keys && (keys[a] || keys[b]);
}

// Expects a slot that `refused` has let through. In a match only the host gets past the first
// test, and its request goes through netplay rather than straight to the store.
int inner_submit(int slot, int save) {
    const bool netplay = psx_netplay_active() != 0;
    if (netplay && !psx_netplay_is_host()) {
        host_osd_push("Save states are host-only in netplay", 1500);
        return 0;
    }
    if (save) return netplay ? psx_netplay_request_save(slot) : savestate_request_save(slot);
    // Tested before the guard is armed, so choosing an empty slot doesn't hold back the player's
    // input.
    if (!savestate_slot_exists(slot)) {
        char text[32];
        if (slot == kPsxSaveStateQuickSlot) std::snprintf(text, sizeof text, "No quick save exists");
        else std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
        host_osd_push(text, 1200);
        return 0;
    }
    psx_local_mouse_reset();
    // Armed before the request because the key or button that confirmed the load is probably still
    // down when the game resumes.
    savestate_input_guard_arm();
    return netplay ? psx_netplay_request_load(slot) : savestate_request_load(slot);
}

// Pushes the notice itself, so callers just return. The quick slot is the highest valid number. In
// a match it is refused for everyone, while the other slots go on to the host check in
// `inner_submit`.
bool refused(int slot) {
    if (slot < 0 || slot > kPsxSaveStateQuickSlot) {
        std::fprintf(stderr, "vessik: there is no save-state slot %d\n", slot);
        host_osd_push("No such save-state slot", 1800);
        return true;
    }
    if (states_blocked()) {
        host_osd_push("Save states are unavailable in this game mode", 1800);
        return true;
    }
    if (slot == kPsxSaveStateQuickSlot && psx_netplay_active()) {
        host_osd_push("Use the Save states menu during netplay", 1800);
        return true;
    }
    return false;
}

void submit_from_menu(int save) {
    // The menu closes only when the request was accepted; after a refusal it stays open so that
    // another slot can be chosen. This way of closing shows no "closed" notice.
    if (savestate_menu_submit(save) && s_menu.open) {
        s_menu.open = 0;
        s_menu.key_direction = 0;
        savestate_menu_sync_overlay();
    }
}

void select_slot(int slot) {
    s_menu.slot = slot;
    savestate_menu_sync_overlay();
}

void menu_key(const SDL_KeyboardEvent& k) {
    const SDL_Keycode sym = k.keysym.sym;
    // The key that opened the menu is ignored until its release clears `open_key`; otherwise the
    // same key could close the menu at once.
    if (k.repeat || (s_menu.open_key && sym == s_menu.open_key)) return;
    // The number row follows the slots: 1 to 9 select 0 to 8, then 0, minus and equals select 9,
    // 10 and 11.
    if (sym >= SDLK_1 && sym <= SDLK_9) return select_slot(int(sym - SDLK_1));
    if (sym == SDLK_0) return select_slot(9);
    if (sym == SDLK_MINUS) return select_slot(10);
    if (sym == SDLK_EQUALS) return select_slot(11);
    if (host_keymap_match_event(HOST_KEY_SAVE_STATE_MENU, sym, k.keysym.scancode, k.keysym.mod) ||
        sym == SDLK_ESCAPE || sym == SDLK_BACKSPACE)
        return close_menu_with_notice();
    // Arrow keys only leave a direction behind; `menu_pad` makes the step later in the same turn.
    // Return and space load, or save with shift held.
    if (sym == SDLK_LEFT || sym == SDLK_UP) s_menu.key_direction = -1;
    else if (sym == SDLK_RIGHT || sym == SDLK_DOWN) s_menu.key_direction = 1;
    else if (sym == SDLK_RETURN || sym == SDLK_SPACE) submit_from_menu((k.keysym.mod & KMOD_SHIFT) ? 1 : 0);
    else if (sym == SDLK_l) submit_from_menu(0);
    else if (sym == SDLK_s) submit_from_menu(1);
}

void menu_pad(uint32_t now) {
    const uint16_t word = p1_pad_word();
    const int stick = p1_host_axis_value(nullptr, 0);
    // `key_direction` catches an arrow key that was pressed and released between two turns, which
    // the held-key test would miss.
    const bool next = pressed(word, kRight) || pressed(word, kDown) || stick > kStickSteer ||
                      key_held(SDL_SCANCODE_RIGHT, SDL_SCANCODE_DOWN) || s_menu.key_direction > 0;
    const bool prev = pressed(word, kUp) || pressed(word, kLeft) || stick < -kStickSteer ||
                      key_held(SDL_SCANCODE_LEFT, SDL_SCANCODE_UP) || s_menu.key_direction < 0;
    // Used up now, so one key press can't count in the next turn too.
    s_menu.key_direction = 0;

    const bool load = pressed(word, kCross), save = pressed(word, kSquare), cancel = pressed(word, kCircle);
    // Acts on a new press only, so a held button submits once. Cross wins over square, and square
    // over circle.
    if (load && !s_menu.prev_load) submit_from_menu(0);
    else if (save && !s_menu.prev_save) submit_from_menu(1);
    else if (cancel && !s_menu.prev_cancel && s_menu.open) close_menu_with_notice();
    s_menu.prev_load = load;
    s_menu.prev_save = save;
    s_menu.prev_cancel = cancel;

    // The pad shortcut that opened the menu must be let go once before it counts again.
    const bool toggle = hotkey_shortcut_down(1, g_hotkey_pad_save_state_menu);
    // Cleared once the shortcut is seen up, which makes its next press count.
    if (!toggle) s_menu.ignore_toggle_release = 0;
    if (toggle && !s_menu.prev_toggle && !s_menu.ignore_toggle_release && s_menu.open) {
        // With cross or square down the shortcut submits before it closes. This call leaves the
        // menu open, so the line after it closes the menu whether or not the request was accepted.
        if (load) savestate_menu_submit(0);
        else if (save) savestate_menu_submit(1);
        if (s_menu.open) close_menu_with_notice();
    }
    s_menu.prev_toggle = toggle;

    // One of the buttons above may have closed the menu; then no step is made.
    if (!s_menu.open) return;
    // With both directions held, next wins.
    const int dir = next ? 1 : prev ? -1 : 0;
    if (dir == 0) {
        s_menu.held_dir = 0;
        return;
    }
    // A new direction steps at once, a held one again after each 160 ms. The unsigned subtraction
    // stays right when the clock wraps.
    if (dir != s_menu.held_dir || now - s_menu.last_step_ms >= kStepMs) {
        s_menu.held_dir = dir;
        s_menu.last_step_ms = now;
        // Adding the slot count keeps the left operand positive: from slot 0 backwards, (0 - 1 +
        // 12) % 12 = 11; from slot 11 forwards, 24 % 12 = 0.
        select_slot((s_menu.slot + dir + kMenuSlots) % kMenuSlots);
    }
}

// Zero strength stops a motor that was running when the pause began and would otherwise run on
// while the game is held.
void stop_rumble() {
    for (PlayerInput& p : g_players)
        if (p.gamepad) SDL_GameControllerRumble(reinterpret_cast<SDL_GameController*>(p.gamepad), 0, 0, 0);
}

// Anything held that the game would see: the confirming keys, player one's keyboard pad, any button
// of any connected gamepad.
bool anything_held() {
    if (key_focus()) {
        const uint8_t* keys = SDL_GetKeyboardState(nullptr);
        if (keys && (keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_KP_ENTER] || keys[SDL_SCANCODE_SPACE] ||
                     keys[SDL_SCANCODE_L]))
            return true;
        // The keyboard pad counts only if player one plays on the keyboard. A negative word means
        // there is none, and the mask keeps the 16 button bits.
        if (g_players[0].device == 1 && keys) {
            const int w = psx_keybinds_pad_word(psx_host_keyboard_state(), 1);
            if (w >= 0 && (w & 0xFFFF) != 0xFFFF) return true;
        }
    }
    DebugHostPad pad{};
    if (host_headless_pad(&pad) && pad.buttons != 0xFFFF) return true;
    // Without SDL's controller subsystem there are no gamepads to ask.
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return false;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        // A controller that is already open is reused; one that no player has opened is opened
        // here, since its buttons can't be read otherwise.
        SDL_GameController* gc = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        if (!gc) gc = SDL_GameControllerOpen(i);
        if (!gc) continue;
        for (int b = 0; b < 26 && b < SDL_CONTROLLER_BUTTON_MAX; ++b)
            if (SDL_GameControllerGetButton(gc, SDL_GameControllerButton(b))) return true;
    }
    return false;
}

// The host's side of a restored machine: presentation starts over and the renderers take VRAM again.
void restage_after_restore() {
    s_force_present_after_load = true;
    gr_restage_vram();
    gr_present_invalidate();
}

}  // namespace

extern "C" {

int savestate_menu_open(void) { return s_menu.open; }
int savestate_menu_selected_slot(void) { return s_menu.slot; }

// The overlay is told the state rather than reading `s_menu`, so this has to run after every
// change of `open` or `slot`.
void savestate_menu_sync_overlay(void) {
    psx_savestate_menu_set_unavailable(unavailable_text());
    psx_savestate_menu_set_state(s_menu.open, s_menu.slot);
}

void savestate_menu_toggle(int open_key) {
    psx_local_mouse_reset();
    // Only one overlay may hold the frame loop, so the menu doesn't open over rewind.
    if (psx_rewind_is_open()) return;
    if (s_menu.open) {
        close_menu_with_notice();
        return;
    }
    s_menu.open = 1;
    // Treats the shortcut as already down, so the press that opened the menu isn't taken for a new
    // one on the first poll and doesn't close it again.
    s_menu.ignore_toggle_release = 1;
    s_menu.prev_toggle = true;
    s_menu.open_key = open_key;
    savestate_menu_sync_overlay();
}

int savestate_menu_submit(int save) {
    const int slot = s_menu.slot;
    if (refused(slot)) return 0;
    return inner_submit(slot, save);
}

// Takes any slot, the quick slot included, and leaves the menu's own selection alone.
int savestate_submit_slot(int slot, int save) {
    if (refused(slot)) return 0;
    return inner_submit(slot, save);
}

void savestate_input_guard_arm(void) {
    const uint32_t now = now_ms();
    // Armed at 1000, the guard holds until 1090 in any case and until 1700 at the latest.
    g_savestate_input_guard_min_until = now + kGuardMinMs;
    g_savestate_input_guard_max_until = now + kGuardMaxMs;
    // 0 means off: a clock at the wrap keeps the guard on for its turn.
    if (!g_savestate_input_guard_max_until) g_savestate_input_guard_max_until = 1;
}

int savestate_input_guard_active(void) {
    if (g_savestate_input_guard_max_until == 0) return 0;
    const uint32_t now = now_ms();
    // The signed difference also works across a clock wrap. The upper limit is tested first, so a
    // stuck button can't keep the guard on.
    if (int32_t(now - g_savestate_input_guard_max_until) >= 0) {
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        return 0;
    }
    if (int32_t(now - g_savestate_input_guard_min_until) < 0) return 1;
    // Between the limits the guard lasts as long as something is held: armed at 1000 with a button
    // let go at 1300, it ends at the first call after that.
    if (anything_held()) return 1;
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    return 0;
}

// ---- Shared by the pause loops ----

void pause_loop_begin(void) {
    stop_rumble();
    psx_local_mouse_begin(sdl_window, false);
    psx_local_mouse_reset();
    freeze_heartbeat_set_paused(1);
}

// True means that the event is used up and the caller skips it. A window close doesn't return: it
// shuts the runtime down and ends the process.
bool pause_loop_common_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        psx_crash_trace_set_exit_origin("sdl_window_close");
        shutdown_runtime();
        std::exit(0);
    case SDL_CONTROLLERDEVICEADDED:
        refresh_player_devices();
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        // The event isn't matched to a player, so both are closed and the refresh assigns whatever
        // is still connected.
        close_player(g_players[0]);
        close_player(g_players[1]);
        refresh_player_devices();
        return true;
    default:
        return false;
    }
}

void pause_loop_turn_end(bool present) {
    // Ctrl+C or a termination request ends the run from a held loop too, after the orderly shutdown.
    psx_crash_trace_finish_interrupt(shutdown_runtime);
    // When the capture tick takes the turn, presenting, the watchdog call and the sleep are all
    // skipped.
    if (host_capture_loop_tick()) return;
    if (present) rewind_pause_present();
    // Keeps a long pause from looking like a stalled run.
    starvation_watchdog_heartbeat();
    // Keeps the loop from spinning a core: 1 ms a turn when headless, 8 ms with a window.
    platform_sleep_ns(g_headless ? 1000000ull : 8000000ull);
}

void pause_loop_end(void) {
    freeze_heartbeat_set_paused(0);
    psx_local_mouse_reset();
    // The button that closed the overlay may still be down, so the guard keeps it in check as the
    // game resumes.
    savestate_input_guard_arm();
    dynres_request_hold(2.0);  // the first frames after a pause run long
}

// ---- The save-state menu loop ----

bool savestate_menu_loop_turn(void) {
    SDL_Event e;
    // Stops taking events as soon as one closes the menu; the rest stay queued for the normal
    // loop.
    while (s_menu.open && SDL_PollEvent(&e)) {
        psx_local_mouse_event(&e);
        if (pause_loop_common_event(e)) continue;
        if (e.type == SDL_KEYDOWN) menu_key(e.key);
        else if (e.type == SDL_KEYUP && s_menu.open_key && e.key.keysym.sym == s_menu.open_key) s_menu.open_key = 0;
    }
    // Runs after the events, so an arrow key from this turn moves the slot in this turn.
    if (s_menu.open) menu_pad(now_ms());
    return s_menu.open != 0;
}

void savestate_menu_host_pause_loop(void) {
    pause_loop_begin();
    while (savestate_menu_loop_turn()) pause_loop_turn_end(!g_headless);
    pause_loop_end();
}

// ---- Rewind ----

void rewind_poll_toggle_buttons(void) {
    DebugHostPad pad{};
    const bool present = g_players[0].gamepad != nullptr || host_headless_pad(&pad);
    const bool down = present && hotkey_shortcut_down(0, g_hotkey_pad_rewind);
    // This only ever opens rewind, on a new press; closing is left to the loop's own input.
    if (down && !s_rewind_toggle_prev && !psx_rewind_is_open()) {
        psx_local_mouse_reset();
        psx_rewind_toggle();
    }
    s_rewind_toggle_prev = down;
}

void rewind_poll_nav(uint32_t now) {
    // These collect what is held now, from all sources together. No edges are worked out here, so
    // the time is passed along with them.
    bool left = false, right = false, confirm = false, cancel = false;
    if (key_focus()) {
        const uint8_t* keys = SDL_GetKeyboardState(nullptr);
        if (keys) {
            left = keys[SDL_SCANCODE_LEFT];
            right = keys[SDL_SCANCODE_RIGHT];
            confirm = keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_SPACE];
            cancel = keys[SDL_SCANCODE_ESCAPE] || keys[SDL_SCANCODE_BACKSPACE];
        }
    }
    const uint16_t word = p1_pad_word();
    left = left || pressed(word, kLeft);
    right = right || pressed(word, kRight);
    confirm = confirm || pressed(word, kCross);
    cancel = cancel || pressed(word, kSelect) || pressed(word, kR3) || pressed(word, kCircle);
    DebugHostPad pad{};
    if (g_headless && debug_server_get_host_pad(&pad)) {
        // The headless stick is read on its own scale: below 66 is left, above 190 is right, and
        // 66 to 190 is neutral.
        left = left || pad.sticks[0] < 66;
        right = right || pad.sticks[0] > 190;
    } else {
        const int x = p1_host_axis_value(nullptr, 0);
        left = left || x < -kStickSteer;
        right = right || x > kStickSteer;
    }
    psx_rewind_nav_held(left, right, confirm, cancel, now);
}

bool rewind_loop_turn(void) {
    if (g_headless) {
        // A headless run pumps no SDL events here; its input comes through the debug server, so
        // that is polled instead.
        debug_server_poll();
    } else {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            psx_local_mouse_event(&e);
            if (pause_loop_common_event(e)) continue;
            // Key repeats are skipped, or holding the shortcut would flip the overlay back and
            // forth.
            if (e.type == SDL_KEYDOWN && !e.key.repeat &&
                host_keymap_match_event(HOST_KEY_REWIND, e.key.keysym.sym, e.key.keysym.scancode, e.key.keysym.mod))
                psx_rewind_toggle();
        }
    }
    // The shortcut may just have closed the overlay; then the held buttons are not passed on.
    if (psx_rewind_is_open()) rewind_poll_nav(now_ms());
    return psx_rewind_is_open() != 0;
}

void rewind_host_pause_loop(void) {
    pause_loop_begin();
    while (rewind_loop_turn()) pause_loop_turn_end(!g_headless);
    pause_loop_end();
}

void rewind_pause_present(void) {
    // The save-state menu's loop presents through this function too, so the tick also runs while
    // rewind is closed.
    psx_rewind_present_tick(now_ms());
    // A presenter shows the last picture again where it holds one, else a black frame.
    if (gr_offers(GPU_SLOT(present_blank))) {
        if (!gr_present_hold_last()) gr_present_blank();
        return;
    }
    // Without a presenter that offers blanking, the SDL renderer draws the frame: black, the held
    // picture if it is valid, then the notices on top.
    if (!sdl_renderer) return;
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    if (s_sw_hold_valid && sdl_texture) psx_sdl_render_copy(sdl_renderer, sdl_texture, &s_sw_hold_src, &s_sw_hold_dst);
    host_osd_draw_sdl(sdl_renderer);
    SDL_RenderPresent(sdl_renderer);
}

// ---- Notices ----

void psx_frontend_on_savestate_refused(int, int, const char* text) { host_osd_push(text ? text : "", 3000); }

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
    char text[160];
    const bool quick = slot == kPsxSaveStateQuickSlot;
    if (ok && !is_load) {
        // The menu's picture of the slots is out of date after a save, so it is told here.
        psx_savestate_menu_note_slots_changed();
        if (quick) std::snprintf(text, sizeof text, "Quick saved");
        else std::snprintf(text, sizeof text, "Saved slot %d", slot + 1);
    } else if (ok) {
        psx_local_mouse_reset();
        // Armed a second time because the load finishes after its request, when the first guard
        // may have run out.
        savestate_input_guard_arm();
        if (quick) std::snprintf(text, sizeof text, "Quick loaded");
        else std::snprintf(text, sizeof text, "Loaded slot %d", slot + 1);
    } else if (quick) {
        std::snprintf(text, sizeof text, is_load ? "Quick load failed" : "Quick save failed");
    } else {
        std::snprintf(text, sizeof text, is_load ? "Load failed slot %d" : "Save failed slot %d", slot + 1);
    }
    // A failed save says why (a full disk, a read-only slot file), so the player can do something.
    const char* why = savestate_last_error();
    if (!ok && !is_load && why[0]) {
        const size_t n = std::strlen(text);
        // Appends within what is left of the buffer, so a long reason is cut off rather than
        // written past the end.
        std::snprintf(text + n, sizeof text - n, ": %s", why);
    }
    host_osd_push(text, 2000);
}

void psx_frontend_on_savestate_loaded(void) {
    post_load_probe_arm_after_load();
    psx_local_mouse_reset();
    mod_runtime_on_savestate_loaded();  // the loaded RAM holds the stock executable again
    gpu_depth24_on_savestate_loaded();
    restage_after_restore();
}

// Does only the display part of the full load above: no probe, no mouse reset and no mod runtime
// call.
void psx_frontend_on_rb_snap_loaded(void) {
    gpu_depth24_on_savestate_loaded();
    restage_after_restore();
}

void psx_mod_set_rewind_blocked(int blocked) { psx_rewind_set_title_blocked(blocked); }
void psx_mod_set_savestate_blocked(int blocked) { savestate_set_title_blocked(blocked); }

void menu_loops_reset(void) {
    s_menu = SaveStateMenu{};
    s_rewind_toggle_prev = false;
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    // Comes last, so that the overlay gets the cleared state.
    savestate_menu_sync_overlay();
}

}  // extern "C"
