// launcher_capture.cpp — binding capture state, shortcut bindings and labels (launcher_capture.h).
#include "launcher/model/launcher_capture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_controllers.h"
#include "launcher/model/launcher_model.h"

// Records which binding row waits for input and writes the captured key or pad code into the
// settings. The begin functions fill the capture fields; capture_pad then decides which of the two
// setters accepts a value, and shortcut_capture whether it lands in the shortcut or the player
// tables. The map-all walk reuses the same fields, with map_all_step as the index into this table.
// The remaining functions restore default bindings, hold the skip-launcher question and supply
// label and error texts.
const int32_t kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4,
                                          20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
const char* const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};

namespace {

// Rows a capture may start on: the profile's own buttons plus the game's extra ones.
int start_limit(const LauncherModel* m) {
    // Without a profile 12 own rows are assumed. With 12 own and 4 extra rows the limit is 16, so
    // 15 is the last row that can start.
    const int own = m->profile ? m->profile->button_count : 12;
    return std::clamp(own + m->extra_button_count, 0, 24);
}

// Clamped because the result indexes the per-player settings arrays directly.
int config_player(const LauncherModel* m) { return std::clamp(m->config_player, 0, 7); }

bool shortcut_key_fixed(const LauncherModel* m, int i) {
    // The range test comes before the shift, so an index outside 0..31 can be fixed only by the
    // flag for all keys.
    return m->shortcut_keys_fixed || (i >= 0 && i < 32 && ((m->shortcut_fixed_mask >> i) & 1u));
}

// Clears the camera, shortcut and hotkey modes as well; a leftover shortcut_capture would send the
// value to the shortcut tables instead of the player's.
void start_button_capture(LauncherModel* m, int button, int slot, bool pad) {
    m->capture_active = 1;
    m->capture_index = button;
    m->capture_slot = slot;
    m->capture_mouse_ok = 1;
    m->capture_pad = pad ? 1 : 0;
    m->camera_capture = 0;
    m->shortcut_capture = 0;
    m->hotkey_capture = 0;
}

bool gamepad_player(const LauncherModel* m) {
    const int p = config_player(m);
    // A gamepad source without a GUID does not count, so map-all then asks for keys.
    return m->settings.source[p] == LAUNCHER_SRC_GAMEPAD && m->settings.guid[p][0];
}

// One map-all step: the row's capture, or (beyond the row limit) a gamepad player's running
// capture switched to the pad.
void map_all_step(LauncherModel* m) {
    const int button = kPsxGamepadBindOrder[m->map_all_step];
    m->map_all_pad = gamepad_player(m) ? 1 : 0;
    if (button < start_limit(m)) start_button_capture(m, button, 0, m->map_all_pad);
    else if (m->map_all_pad && m->capture_active) m->capture_pad = 1;
}

}  // namespace

void launcher_model_begin_capture(LauncherModel* m, int button) { launcher_model_begin_capture_slot(m, button, 0); }

void launcher_model_begin_capture_slot(LauncherModel* m, int button, int slot) {
    // Any slot other than 1 becomes 0, and a row outside the limit leaves a running capture as it
    // was.
    if (m && button >= 0 && button < start_limit(m)) start_button_capture(m, button, slot == 1 ? 1 : 0, false);
}

void launcher_model_begin_pad_capture(LauncherModel* m, int button) {
    if (!m) return;
    // A valid row starts afresh. An invalid one, such as -1, only switches the running capture to
    // the pad and keeps its row and slot.
    if (button >= 0 && button < start_limit(m)) start_button_capture(m, button, 0, true);
    else if (m->capture_active) m->capture_pad = 1;
}

void launcher_model_begin_map_all(LauncherModel* m) {
    if (!m || !m->profile || !m->profile->id) return;
    const bool psx = std::strcmp(m->profile->id, "psx") == 0;
    // The ps2 profile qualifies only with a non-zero default pad mode; psx has no such condition.
    const bool ps2 = std::strcmp(m->profile->id, "ps2") == 0 && m->profile->default_pad_mode != 0;
    if (!psx && !ps2) return;
    // The step must be reset before map_all_step reads it to pick the first row.
    m->map_all_step = 0;
    m->map_all_active = 1;
    map_all_step(m);
    // The first row waits for a release only when the screen finds the pad held (it sets the
    // flag then); later rows always wait, so the input that bound one row cannot bind the next.
    m->map_all_pad = 0;
}

void launcher_model_map_all_advance(LauncherModel* m) {
    if (!m || !m->map_all_active) return;
    // Steps run 0..23. Advancing from 23 makes 24, which ends the walk and the capture with it
    // instead of reading past the table.
    if (++m->map_all_step > 23) {
        m->map_all_active = 0;
        m->map_all_pad = 0;
        m->map_all_step = 0;
        m->capture_active = 0;
        m->capture_pad = 0;
        return;
    }
    map_all_step(m);
}

void launcher_model_begin_assist_capture(LauncherModel* m, int i, bool pad) {
    if (!m || i < 0 || i >= m->host_shortcut_count) return;
    // A fixed key blocks only key capture; the same shortcut can still get a pad binding.
    if (!pad && shortcut_key_fixed(m, i)) return;
    m->capture_active = 1;
    m->shortcut_capture = 1;
    m->hotkey_capture = 0;
    m->capture_mouse_ok = 1;
    m->capture_pad = pad ? 1 : 0;
    m->capture_index = i;
    m->capture_slot = 0;
}

void launcher_model_set_captured_key(LauncherModel* m, int key) {
    // A key that arrives while a pad input is awaited is ignored, and the pad setter mirrors this.
    if (!m || !m->capture_active || m->capture_pad) return;
    const int i = m->capture_index;
    if (m->shortcut_capture) {
        // Index and fixed state are tested again when storing, so a row that no longer qualifies
        // keeps its old key.
        if (i >= 0 && i < m->host_shortcut_count && !shortcut_key_fixed(m, i)) m->settings.shortcut_keys[i] = key;
        return;
    }
    const int p = config_player(m);
    // The bound here is the player's active button count, a separate test from start_limit.
    if (i >= 0 && i < launcher_model_active_button_count(m, p)) m->settings.key_binds[p][i] = key;
}

void launcher_model_set_captured_pad(LauncherModel* m, int code) {
    if (!m || !m->capture_active || !m->capture_pad) return;
    const int i = m->capture_index;
    if (m->shortcut_capture) {
        // Code 0 on a shortcut whose key is fixed is stored as -1; on other shortcuts 0 is stored
        // as it is.
        if (i >= 0 && i < m->host_shortcut_count)
            m->settings.shortcut_pads[i] = code == 0 && shortcut_key_fixed(m, i) ? -1 : code;
        return;
    }
    const int p = config_player(m);
    if (i >= 0 && i < launcher_model_active_button_count(m, p)) m->settings.pad_binds[p][i] = code;
}

// Ordinary shortcuts store the button plus one, which keeps 0 free for "no button". Button 3 gives
// 4 for an ordinary shortcut and 1000 + 8 = 1008 for the direct one. Testing shortcut >= 0 keeps a
// negative index from matching a negative direct_shortcut.
int launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int shortcut, int button) {
    if (button < 0 || button > 31) return 0;
    // A chord code keeps the button bits above 1000; button 31's bit would not fit a pad code.
    if (m && shortcut == m->direct_shortcut && shortcut >= 0) return button < 31 ? 1000 + (1 << button) : 0;
    return button + 1;
}

// Also ends the map-all walk, so a later advance does nothing. Hotkey and camera captures have
// their own cancel functions.
void launcher_model_cancel_capture(LauncherModel* m) {
    if (!m) return;
    m->capture_active = 0;
    m->shortcut_capture = 0;
    m->capture_pad = 0;
    m->map_all_active = 0;
    m->map_all_pad = 0;
    m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int hotkey) {
    // Accepts 0..20, the same range that launcher_hotkey_name has names for.
    if (!m || hotkey < 0 || hotkey > 20) return;
    m->capture_active = 0;
    m->camera_capture = 0;
    m->hotkey_capture = 1;
    m->hotkey_index = hotkey;
}
void launcher_model_cancel_hk_capture(LauncherModel* m) {
    if (m) m->hotkey_capture = 0;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int key) {
    if (!m || key < 0 || key > 11) return;
    // Button and hotkey captures are switched off here, so input meant for the camera key is not
    // stored by the key or pad setter.
    m->capture_active = 0;
    m->capture_pad = 0;
    m->hotkey_capture = 0;
    m->camera_capture = 1;
    m->camera_index = key;
}
void launcher_model_cancel_camera_capture(LauncherModel* m) {
    if (m) m->camera_capture = 0;
}

void launcher_model_reset_player_bindings(LauncherModel* m, int player) {
    // Without loaded defaults nothing is copied, so the player's current bindings survive.
    if (!m || !m->bindings_enabled || !m->has_defaults) return;
    const int p = std::clamp(player, 0, 7);
    // Copies the player's whole key row and pad row; other players are untouched.
    std::memcpy(m->settings.key_binds[p], m->defaults.key_binds[p], sizeof m->settings.key_binds[p]);
    std::memcpy(m->settings.pad_binds[p], m->defaults.pad_binds[p], sizeof m->settings.pad_binds[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
    if (!m) return;
    // Fixed keys keep their value, whether fixed together or one by one. The pad table below is
    // restored in full, since a fixed key does not fix the pad binding.
    if (!m->shortcut_keys_fixed)
        for (int i = 0; i < m->host_shortcut_count; ++i)
            if (!shortcut_key_fixed(m, i)) m->settings.shortcut_keys[i] = m->shortcut_key_defaults[i];
    std::memcpy(m->settings.shortcut_pads, m->shortcut_pad_defaults, sizeof m->settings.shortcut_pads);
}

void launcher_model_request_skip_toggle(LauncherModel* m) {
    if (!m) return;
    // Turning the option off takes effect at once; turning it on only raises the question, and the
    // setting changes in launcher_model_skip_confirm.
    if (m->settings.skip_launcher) m->settings.skip_launcher = 0;
    else m->skip_confirm = 1;
}
void launcher_model_skip_confirm(LauncherModel* m) {
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->skip_confirm = 0;
}
void launcher_model_skip_cancel(LauncherModel* m) {
    if (m) m->skip_confirm = 0;
}

const char* launcher_model_scale_label(const LauncherModel* m) {
    static char text[16];
    // A scale below 1 is shown as 1, so a stored 0 reads "1x".
    std::snprintf(text, sizeof text, "%dx", m ? std::max(m->settings.window_scale, 1) : 1);
    return text;
}
const char* launcher_model_freq_label(const LauncherModel* m) {
    static char text[16];
    std::snprintf(text, sizeof text, "%d Hz", m ? m->settings.audio_freq : 0);
    return text;
}

const char* launcher_button_name(int i) { return i >= 0 && i < 12 ? kButtonNames[i] : "?"; }
const char* launcher_hotkey_name(int i) { return i >= 0 && i < 21 ? kHotkeyNames[i] : "?"; }
const char* launcher_view_name(int i) { return i >= 0 && i < 11 ? kViewNames[i] : "?"; }

const char* launcher_model_relay_error_text(const char* code, bool via_ice) {
    // Null is returned for an empty code and also for an unrecognised one, so the caller must
    // handle null even when it has a code. Only relay_unavailable depends on via_ice.
    if (!code || !*code) return nullptr;
    if (std::strcmp(code, "ice_not_connected") == 0)
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
               "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the "
               "host.";
    if (std::strcmp(code, "host_relay_unproven") == 0)
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
               "connected, then press Play again.";
    if (std::strcmp(code, "host_relay_spectators") == 0)
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    if (std::strcmp(code, "relay_unavailable") == 0)
        return via_ice ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat "
                         "to show connected and remove any spectators."
                       : "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
                         "found. Check port forwarding/UPnP and remove any spectators.";
    return nullptr;
}
