// launcher_bind_capture.cpp — try_capture and the capture's pad choice (launcher_bind_capture.h).
#include "launcher/ui/launcher_bind_capture.h"

#include <SDL.h>

#include <cstring>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_ini.h"
#include "launcher/model/launcher_capture.h"
#include "launcher/model/launcher_controllers.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_controller_panel.h"
#include "launcher/ui/launcher_input_sources.h"

namespace {

constexpr int kAxisBind = 19999;    // an axis binds only beyond this
constexpr int kPadButtonMax = 20;   // SDL2's game controller buttons 0..20
constexpr int kPadAxisMax = 5;

uint32_t s_window_id;

const char* system_id(const LauncherModel* m) { return m->profile && m->profile->id ? m->profile->id : ""; }
bool is_psx(const LauncherModel* m) { return std::strcmp(system_id(m), "psx") == 0; }

// The layouts with a primary and an alternate key per row (the PlayStation family's).
bool slot_layout(const LauncherModel* m) {
    return std::strcmp(system_id(m), "psx") == 0 || std::strcmp(system_id(m), "ps2") == 0;
}

// Completed captures go into the model instead of the stores when the host keeps the bindings
// itself (never on the PlayStation profile).
bool deferred(const LauncherModel* m) { return !is_psx(m) && launcher_binds_host_array(m); }

int player_number(const LauncherModel* m) { return (m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player) + 1; }

bool selected_pad_required(const LauncherModel* m) {
    const char* id = system_id(m);
    return is_psx(m) || launcher_console_is_wii(id) || launcher_console_is_gamecube(id) || std::strcmp(id, "n64") == 0 ||
           std::strcmp(id, "gba") == 0;
}

void finish(LauncherModel* m) {
    if (m->map_all_active) launcher_model_map_all_advance(m);
    else launcher_model_cancel_capture(m);
}

// The launcher's pad ids (launcher_input.h) are SDL's instance id + 1, so 0 means none.
uint32_t pad_id(SDL_JoystickID which) { return uint32_t(which) + 1; }

// False when the event's pad is not the one the capture listens to.
bool from_capture_pad(const LauncherModel* m, SDL_JoystickID which) {
    const int want = selected_capture_pad_instance(m);
    if (want == 0) return !selected_pad_required(m);
    return uint32_t(want) == pad_id(which);
}

// Clears the release wait once the capture's pad has come to rest.
void release_check(LauncherModel* m, SDL_JoystickID which) {
    if (!m->map_all_pad || !from_capture_pad(m, which)) return;
    if (launcher_input_gamepad_at_rest(pad_id(which))) m->map_all_pad = 0;
}

bool window_matches(uint32_t id) { return s_window_id == 0 || id == s_window_id; }

void clear_binding(LauncherModel* m) {
    const int player = player_number(m), row = m->capture_index, slot = m->capture_slot;
    const bool assist = m->shortcut_capture != 0;
    if (m->capture_pad) {
        if (!deferred(m) && !assist) launcher_binds_set_pad_button_slot(m, player, row, slot, 0, 0, 0);
        else launcher_model_set_captured_pad(m, 0);
    } else if (!deferred(m) && !assist) {
        // Both slot layouts here are the PlayStation family's, whose slots the keyboard store keeps.
        if (slot_layout(m)) launcher_binds_set_button_slot(m, player, row, slot, 0);
        else launcher_binds_set_button(m, player, row, 0);
    } else {
        launcher_model_set_captured_key(m, 0);
        if (assist) launcher_binds_set_assist_key(&m->keymap, row, 0);
    }
    finish(m);
}

void store_key(LauncherModel* m, int code) {
    const int player = player_number(m), row = m->capture_index;
    if (deferred(m) || m->shortcut_capture) {
        launcher_model_set_captured_key(m, code);
        if (m->shortcut_capture) launcher_binds_set_assist_key(&m->keymap, row, code);
    } else if (slot_layout(m)) {
        launcher_binds_set_button_slot(m, player, row, m->capture_slot, code);
    } else {
        launcher_binds_set_button(m, player, row, code);
    }
    finish(m);
}

void key_down(LauncherModel* m, const SDL_KeyboardEvent& k) {
    if (m->camera_capture) {
        launcher_binds_set_camera(m, m->camera_index, k.keysym.scancode);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (m->hotkey_capture && !m->capture_active) {
        const int sc = k.keysym.scancode;
        if (sc >= 224 && sc <= 231) return;  // a modifier alone waits for its key
        launcher_binds_set_hotkey(&m->keymap, m->hotkey_index, k.keysym.sym, k.keysym.mod);
        launcher_binds_follow_assist_keys(m);
        launcher_model_cancel_hk_capture(m);
        return;
    }
    if (!m->capture_active || m->capture_pad) return;
    if (m->map_all_active && k.repeat) return;
    store_key(m, k.keysym.scancode);
}

void mouse_down(LauncherModel* m, const SDL_MouseButtonEvent& b) {
    // The PlayStation host lets no click bind on single-slot layouts (no mouse-binds offer).
    constexpr bool mouse_binds = false;
    if (!m->capture_mouse_ok) return;
    const bool slots = slot_layout(m);
    if (!slots && !mouse_binds) return;
    if (b.which == SDL_TOUCH_MOUSEID && (!slots || mouse_binds)) return;
    if (b.button < 1 || b.button > 5) return;
    const int code = 512 + b.button;
    const int player = player_number(m), row = m->capture_index;
    if (m->shortcut_capture) {
        // The PlayStation assist keys live in config.ini [KeyMap], whose reader in the game knows
        // no mouse buttons: a click there would show as bound and write "None".
        if (slots) return;
        launcher_model_set_captured_key(m, code);
        launcher_binds_set_assist_key(&m->keymap, row, code);
    } else if (slots) {
        launcher_binds_set_button_slot(m, player, row, m->capture_slot, code);
    } else {
        launcher_binds_set_button(m, player, row, code);
    }
    finish(m);
}

void assist_pad(LauncherModel* m, const SDL_Event& e) {
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        const int button = e.cbutton.button;
        if (button > kPadButtonMax) return;
        unsigned mask = unsigned(launcher_input_gamepad_button_mask(pad_id(e.cbutton.which)));
        if (button < 32) mask |= 1u << button;
        if ((mask & (mask - 1)) != 0) {
            launcher_model_set_captured_pad(m, int(1000 + mask));
            launcher_model_cancel_capture(m);
            return;
        }
        // A lone Select is the modifier of the single-button shortcuts, except on the one row
        // the host lets take it alone.
        if (std::strcmp(settings_pad_button_label(button), "select") == 0 && m->capture_index != m->direct_shortcut)
            return;
        launcher_model_set_captured_pad(m, launcher_model_assist_pad_button_capture_binding(m, m->capture_index, button));
        launcher_model_cancel_capture(m);
    } else if (e.type == SDL_CONTROLLERAXISMOTION) {
        const int axis = e.caxis.axis, value = e.caxis.value;
        if (axis > kPadAxisMax || (value >= -kAxisBind && value <= kAxisBind)) return;
        launcher_model_set_captured_pad(m, 100 + 2 * axis + (value > 0 ? 1 : 0));
        launcher_model_cancel_capture(m);
    }
}

void player_pad(LauncherModel* m, const SDL_Event& e) {
    const bool psx = is_psx(m);
    const int player = player_number(m), row = m->capture_index, slot = m->capture_slot;
    if (e.type == SDL_CONTROLLERBUTTONUP) {
        release_check(m, e.cbutton.which);
    } else if (e.type == SDL_CONTROLLERAXISMOTION) {
        if (!from_capture_pad(m, e.caxis.which)) return;
        if (m->map_all_pad) return release_check(m, e.caxis.which);
        const int axis = e.caxis.axis, value = e.caxis.value;
        if (axis > kPadAxisMax || (value >= -kAxisBind && value <= kAxisBind)) return;
        // The sticks drive only the stick rows; the triggers may bind any row.
        if (psx && axis <= 3 && (row < 16 || row > 23)) return;
        if (deferred(m)) launcher_model_set_captured_pad(m, 100 + 2 * axis + (value > 0 ? 1 : 0));
        else launcher_binds_set_pad_button_slot(m, player, row, slot, 2, axis, value < 0 ? -1 : 1);
        finish(m);
    } else if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        if (m->map_all_pad) return release_check(m, e.cbutton.which);
        if (!from_capture_pad(m, e.cbutton.which)) return;
        const int button = e.cbutton.button;
        if (button > kPadButtonMax) return;
        if (psx) {
            const bool dpad = button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
            if (row >= 0 && row <= 3 ? button != SDL_CONTROLLER_BUTTON_DPAD_UP + row : dpad) return;
        }
        if (deferred(m)) launcher_model_set_captured_pad(m, button + 1);
        else launcher_binds_set_pad_button_slot(m, player, row, slot, 1, button, 0);
        finish(m);
    }
}

}  // namespace

void launcher_capture_set_window(uint32_t window_id) { s_window_id = window_id; }

bool try_capture(LauncherModel* m, const SDL_Event& e) {
    if (!m || (!m->capture_active && !m->camera_capture && !m->hotkey_capture)) return false;
    if (e.type == SDL_KEYDOWN) {
        if (!window_matches(e.key.windowID)) return true;
        if (e.key.keysym.sym == SDLK_ESCAPE) {
            launcher_model_cancel_capture(m);
            launcher_model_cancel_hk_capture(m);
            launcher_model_cancel_camera_capture(m);
            return true;
        }
        if (e.key.keysym.sym == SDLK_BACKSPACE) {
            if (e.key.repeat) return true;
            if (m->camera_capture) {
                launcher_binds_set_camera(m, m->camera_index, 0);
                launcher_model_cancel_camera_capture(m);
            } else if (m->hotkey_capture && !m->capture_active) {
                launcher_binds_set_hotkey(&m->keymap, m->hotkey_index, 0, 0);
                launcher_binds_follow_assist_keys(m);
                launcher_model_cancel_hk_capture(m);
            } else if (m->capture_active) {
                clear_binding(m);
            }
            return true;
        }
        key_down(m, e.key);
        return true;
    }
    if (m->camera_capture || !m->capture_active) return true;
    if (!m->capture_pad) {
        if (e.type == SDL_MOUSEBUTTONDOWN && window_matches(e.button.windowID)) mouse_down(m, e.button);
        return true;
    }
    if (m->shortcut_capture) assist_pad(m, e);
    else player_pad(m, e);
    return true;
}

// The launcher's pad ids already are SDL's instance id + 1 (pad_current, g_pads); the seat's
// recorded reference is that id + 1.
int selected_capture_pad_instance(const LauncherModel* m) {
    if (!m) return 0;
    const int p = m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player;
    if (m->pad_current[p] != 0) return m->pad_current[p];
    if (m->settings.source[p] != LAUNCHER_SRC_GAMEPAD) return 0;
    const int ref = m->settings.pad_slot[p];
    for (int i = 0; i < g_pad_count; ++i)
        if (ref != 0 && int(g_pads[i].instance_id) + 1 == ref) return ref - 1;
    if (!m->settings.guid[p][0]) return 0;
    for (int i = 0; i < g_pad_count; ++i)
        if (std::strcmp(g_pads[i].guid, m->settings.guid[p]) == 0) return int(g_pads[i].instance_id);
    return 0;
}
