// launcher_binds.cpp — the binding model over the PlayStation stores and those of the family's
// other systems (launcher_binds.h).
//
// Sections: module state and paths; display texts; loading; row editors; captured input;
// keyboard profiles; gamepad profiles; pad sources and launch preparation.
#include "launcher/binds/launcher_binds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/binds/binds_io.h"
#include "launcher/binds/keybinds.h"
#include "launcher/binds/launcher_ini.h"
#include "launcher/binds/other_binds.h"
#include "launcher/binds/other_kb_profiles.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/binds/psx_kb_profiles.h"
#include "launcher/model/launcher_capture.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_controllers.h"
#include "launcher/model/launcher_model.h"
#include "runtime/platform/sdl_compat.h"

// ---- Module state and paths ----

namespace {

// Routes each binding action of the launcher to the store of the system that the model names, then
// reads the store back into the model's display texts. launcher_binds_load comes first, because it
// sets the two paths that the file helpers rely on and initialises the system's store. Hosts in
// host-array mode are the exception: their keys and pad codes go straight into the settings
// record. Captured input ends in the same row editors as direct edits, and keyboard profiles reach
// the keys through an adapter. The per-frame pad call matches connected pads to players by GUID
// and keeps names and profiles in step.
std::string g_config_path;    // empty: "config.ini"
std::string g_keybinds_path;  // empty: the system's default keyboard file
// Backs the pointer that pad_file returns; each call rebuilds it from the current keyboard path,
// so a caller must not keep that pointer across a new load.
char g_pad_path[1024];
char g_profiles_dir[1024];

// Gives "" instead of null for a missing model, profile or id, so the id comparisons below can use
// strcmp without checks of their own.
const char* system_id(const LauncherModel* m) { return m && m->profile && m->profile->id ? m->profile->id : ""; }
bool is_psx_family(const LauncherModel* m) {
    const char* id = system_id(m);
    return std::strcmp(id, "psx") == 0 || std::strcmp(id, "ps2") == 0;
}
bool good_player(int player) { return player >= 1 && player <= 8; }
bool is_id(const LauncherModel* m, const char* id) { return std::strcmp(system_id(m), id) == 0; }
bool is_gb(const LauncherModel* m) { return is_id(m, "gb") || is_id(m, "gbc"); }

// The keyboard file given by the host, or the system's own default name.
const char* keyboard_file(const char* fallback) { return g_keybinds_path.empty() ? fallback : g_keybinds_path.c_str(); }
const char* keybinds_file() { return keyboard_file("keybinds.ini"); }
// These three stores have their own default names but share the one host path: when the host gives
// a keyboard path, it replaces whichever default applies.
const char* n64_file() { return keyboard_file("input.cfg"); }
const char* genesis_file() { return keyboard_file("settings.ini"); }
const char* gb_file() { return keyboard_file("runtime_prefs.ini"); }

// Binding rows to the per-player keybinds store's buttons.
HvuiKbControlIds control_ids(const LauncherModel* m) { return hvui_kb_control_ids(system_id(m)); }

// The N64 pad profiles: input.ini beside the N64 keyboard file.
char g_n64_pad_path[1024];
// The path is derived again on each call and returned in a static buffer, so it follows a change
// of g_keybinds_path.
const char* n64_pad_file() {
    hvui_n64_pad_binds_path(n64_file(), g_n64_pad_path, sizeof g_n64_pad_path);
    return g_n64_pad_path;
}

// input.ini in the keybinds file's folder (after its last slash or backslash).
const char* pad_file() {
    hvui_pad_binds_sibling_path(g_keybinds_path.c_str(), "input.ini", g_pad_path, sizeof g_pad_path);
    return g_pad_path;
}

// For the 64-byte name fields only; null is copied as an empty text.
void copy63(char* out, const char* text) { binds_copy(out, 64, text ? text : ""); }
// True for names that tell the user nothing: null, empty or the generic "Gamepad". Callers then
// look for a stored name or build one from the GUID.
bool placeholder(const char* name) { return !name || !*name || std::strcmp(name, "Gamepad") == 0; }

// ---- Display texts ----

// SNES settings rows (up, down, left, right, A, B, X, Y, L, R, Start, Select) to positions of the
// [GamepadMap] order list.
constexpr int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

bool is_snes(const LauncherModel* m) { return std::strcmp(system_id(m), "snes") == 0; }
const char* config_file() { return g_config_path.c_str(); }  // empty: "config.ini"

// Reads the player's whole order once and shows it in row order. Row 4 (A) is position 6 of the
// list, and row 11 (Select) is position 4.
void reload_snes_pads(LauncherModel* m, int p) {
    char order[SNES_GAMEPAD_POSITIONS][48];
    snes_gamepad_read_config_order(config_file(), p, order);
    for (int row = 0; row < 12; ++row) {
        const char* entry = order[kSnesUiToGamepadConfig[row]];
        if (entry[0]) snes_gamepad_label(entry, m->pad_labels[p][row]);
        else binds_copy(m->pad_labels[p][row], 32, "(unbound)");
    }
}

// A Genesis pad binding as shown: SDL's input name, "(unbound)" for none.
void genesis_pad_label(int kind, int code, int value, char out[32]) {
    // Kinds 1 (button) and 2 (axis) have a name; any other kind leaves the string empty and shows
    // as unbound.
    const std::string name = kind == 1 || kind == 2 ? hvui_pad_input_name(kind, code, value) : std::string();
    binds_copy(out, 32, name.empty() ? "(unbound)" : name.c_str());
}

// The display texts of the family's other systems (player 1..8).
void reload_other_display(LauncherModel* m, int player) {
    // The stores count players from 0, while the model's callers and the holvanui_keybinds
    // functions count from 1; both p and player are therefore in use below.
    const int p = player - 1;
    if (is_id(m, "nes")) {
        // The NES store is not read when the host holds the bindings, which matches the load and
        // the editors, so the labels stay untouched.
        if (m->host_bindings) return;
        for (int row = 0; row < 8; ++row)
            launcher_binds_key_text(hvui_nes_binds_get(keybinds_file(), p, row), m->key_labels[p][row]);
    } else if (is_id(m, "genesis")) {
        for (int row = 0; row < 12; ++row) {
            launcher_binds_key_text(hvui_genesis_binds_get_key(genesis_file(), p, row), m->key_labels[p][row]);
            int32_t kind, code, value;
            hvui_genesis_binds_get_pad(genesis_file(), p, row, &kind, &code, &value);
            genesis_pad_label(kind, code, value, m->pad_labels[p][row]);
        }
    } else if (is_gb(m)) {
        // The Game Boy has one player with two keys per row; calls for the others, as refresh_all
        // makes them, do nothing.
        if (p != 0) return;
        for (int row = 0; row < 8; ++row) {
            launcher_binds_key_text(hvui_gb_binds_get_slot(gb_file(), row, 0), m->key_labels[0][row]);
            launcher_binds_key_text(hvui_gb_binds_get_slot(gb_file(), row, 1), m->key_alt_labels[0][row]);
        }
    } else if (is_id(m, "n64")) {
        for (int row = 0; row < 18; ++row) {
            int32_t kind, code;
            // The first 0 is the keyboard device and the second the primary slot. No player is
            // passed, so all players show the same N64 keys; only the pad label depends on the
            // player's GUID.
            hvui_n64_binds_get(n64_file(), 0, row, 0, &kind, &code);
            hvui_n64_binds_label(kind, code, m->key_labels[p][row], 32);
            hvui_n64_pad_binds_source(n64_pad_file(), m->settings.guid[p], row, m->pad_labels[p][row], 32);
        }
    } else {
        // The remaining systems share the keybinds store. The control ids translate a visible row
        // into a button index there, so rows may be fewer than the store's 16 buttons and in
        // another order.
        const HvuiKbControlIds c = control_ids(m);
        for (int row = 0; row < c.rows; ++row)
            launcher_binds_key_text(holvanui_keybinds_get_button(player, c.ids[row]), m->key_labels[p][row]);
        // The GBA's player 1 has two pad inputs a row: row and row + 10 of the GBA pad store.
        if (is_id(m, "gba") && p == 0)
            for (int row = 0; row < 10; ++row) {
                hvui_pad_binds_label(&kHvuiGbaPadSpec, pad_file(), m->settings.guid[0], row, m->pad_labels[0][row], 32);
                hvui_pad_binds_label(&kHvuiGbaPadSpec, pad_file(), m->settings.guid[0], row + 10,
                                     m->pad_alt_labels[0][row], 32);
            }
        if (is_snes(m)) reload_snes_pads(m, p);
    }
}

// Rereads both key slots and the pad text of a PlayStation player, and passes the other systems
// on. Player numbers outside 1..8 are ignored, so callers may pass theirs unchecked.
void reload_player_display(LauncherModel* m, int player) {
    if (!good_player(player)) return;
    if (!is_psx_family(m)) return reload_other_display(m, player);
    const int p = player - 1;
    const char* kb = keybinds_file();
    const char* pad = pad_file();
    for (int row = 0; row < PSX_BINDS_ROWS; ++row) {
        launcher_binds_key_text(hvui_psx_binds_get_slot(kb, p, row, 0), m->key_labels[p][row]);
        launcher_binds_key_text(hvui_psx_binds_get_slot(kb, p, row, 1), m->key_alt_labels[p][row]);
        hvui_psx_pad_binds_label(pad, m->settings.guid[p], row, m->pad_labels[p][row], 32);
    }
}

// Does nothing in host-array mode, where the bindings are in the settings record and no store has
// been initialised.
void refresh_all(LauncherModel* m) {
    if (launcher_binds_host_array(m)) return;
    for (int player = 1; player <= 8; ++player) reload_player_display(m, player);
}

// The pad code a host-array host reads: button b -> b + 1; axis a with direction d -> 100 + 2a
// (+1 for plus); 0 unbound; -1 for an input it cannot hold.
int host_pad_code(int kind, int code, int value) {
    // Button 3 becomes 4 and axis 4 in the plus direction 109. Buttons fill 1..32 and axes
    // 100..111, so the two ranges cannot meet and 0 stays free for unbound.
    if (kind == 0) return 0;
    if (kind == 1 && code >= 0 && code <= 31) return code + 1;
    if (kind == 2 && code >= 0 && code <= 5 && (value == -1 || value == 1)) return 100 + 2 * code + (value == 1);
    return -1;
}

// Kind 0 passes with any code because it clears a binding. Kind 2 covers the six gamepad axes: two
// per stick and the two triggers.
bool valid_pad_input(int kind, int code) {
    if (kind == 0) return true;
    if (kind == 1) return code >= 0 && code < 21;  // SDL2's gamepad buttons
    if (kind == 2) return code >= 0 && code <= 5;
    return false;
}

}  // namespace

// Needs both the host_bindings flag and one of these ids. The flag alone is not enough:
// PlayStation and NES hosts may set it without using the arrays.
int launcher_binds_host_array(const LauncherModel* m) {
    if (!m || !m->host_bindings) return 0;
    const char* id = system_id(m);
    return binds_iequal(id, "wii") || binds_iequal(id, "nintendowii") || binds_iequal(id, "gamecube") ||
                   binds_iequal(id, "gcn")
               ? 1
               : 0;
}

const char* launcher_binds_write_failure(void) { return binds_failed_write().c_str(); }

// Code 513 gives "Mouse1" and 515 "Mouse3". Code 0, and a scancode for which SDL's name comes back
// null, give "(unbound)". The buffer must hold 32 bytes.
void launcher_binds_key_text(int code, char out[32]) {
    if (code >= kBindsMouseFirst && code <= kBindsMouseLast) {
        std::snprintf(out, 32, "Mouse%d", code - kBindsMouseFirst + 1);
        return;
    }
    const char* name = code == 0 ? nullptr : sdl_scancode_name(code);
    binds_copy(out, 32, name ? name : "(unbound)");
}

void launcher_binds_pad_path(char* out, size_t size) { binds_copy(out, size, pad_file()); }

void launcher_binds_refresh(LauncherModel* m) {
    if (m) refresh_all(m);
}

// ---- Loading ----

void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path) {
    // The paths are stored before anything else, since the file helpers used by the init calls
    // below read them.
    if (!m) return;
    g_config_path = config_path ? config_path : "";
    g_keybinds_path = keybinds_path ? keybinds_path : "";
    const char* id = system_id(m);
    // A Saturn host that supplies its own bindings or input needs no store, and the return also
    // skips the hotkey texts and assist keys.
    if ((binds_iequal(id, "saturn") || binds_iequal(id, "sega saturn")) && (m->host_bindings || m->host_input)) return;
    const bool host_array = launcher_binds_host_array(m) != 0;
    if (!host_array) {
        if (is_psx_family(m)) {
            // Both stores are initialised before the names are filled in, because the names come
            // from the pad file. The labels are refreshed after the whole chain.
            hvui_psx_binds_init(keybinds_file());
            hvui_psx_pad_binds_init(pad_file());
            launcher_binds_hydrate_psx_pad_names(m);
        } else if (is_id(m, "n64")) {
            hvui_n64_binds_init(n64_file());
            hvui_n64_pad_binds_init(n64_pad_file());
        } else if (is_id(m, "nes")) {
            if (m->host_bindings) {
                // The host's value is signed: the toggles write 1 for on and -1 for off, and 0
                // also reads as on here.
                m->zapper_mouse = m->settings.host_zapper_mouse >= 0;
                m->zapper_crosshair = m->settings.host_zapper_crosshair >= 0;
            } else {
                hvui_nes_binds_init(keybinds_file());
                // Both start as on, so the switches show as on if the store leaves the variables
                // alone.
                int32_t mouse = 1, crosshair = 1;
                hvui_nes_zapper_get(keybinds_file(), &mouse, &crosshair);
                m->zapper_mouse = mouse != 0;
                m->zapper_crosshair = crosshair != 0;
            }
        } else if (is_id(m, "genesis")) {
            hvui_genesis_binds_init(genesis_file());
        } else if (is_gb(m)) {
            hvui_gb_binds_init(gb_file());
        } else {
            // An empty path is passed through on purpose of the default: the keybinds store
            // replaces it with "keybinds.ini" itself.
            holvanui_keybinds_init_path(g_keybinds_path.c_str());
        }
        refresh_all(m);
        launcher_binds_refresh_camera(m);
    }
    // The hotkey texts and assist keys: defaults, then config.ini [KeyMap]. The PlayStation
    // systems have all four assist rows.
    launcher_keymap_load(&m->keymap, g_config_path.c_str(), id, is_psx_family(m) ? LAUNCHER_ASSIST_ROWS : 0);
    // Has to follow the keymap load, because it copies the assist keys just read. Both steps also
    // run in host-array mode.
    launcher_binds_follow_assist_keys(m);
}

void launcher_binds_follow_assist_keys(LauncherModel* m) {
    // The host shortcuts' keys are those assist keys, as the game reads them from config.ini: the
    // controller page shows and resets the keys the Hotkeys page and the game use.
    if (!m || !is_psx_family(m)) return;
    // The smaller of the two counts bounds the loop, so neither the host's shortcuts nor the
    // assist rows are overrun. The defaults are copied as well, so a reset returns to the same
    // keys.
    for (int r = 0; r < std::min(m->host_shortcut_count, int(LAUNCHER_ASSIST_ROWS)); ++r) {
        m->settings.shortcut_keys[r] = m->keymap.assist_keys[r];
        m->shortcut_key_defaults[r] = m->keymap.assist_default_keys[r];
    }
}

// Fills the twelve camera labels from the keyboard file. It is called separately from refresh_all,
// which covers the button rows only.
void launcher_binds_refresh_camera(LauncherModel* m) {
    if (!m || !is_id(m, "nes") || m->host_bindings) return;
    for (int row = 0; row < 12; ++row)
        launcher_binds_key_text(hvui_nes_camera_bind_get(keybinds_file(), row), m->camera_labels[row]);
}

// ---- Row editors ----

void launcher_binds_set_button(LauncherModel* m, int player, int row, int key) {
    if (!m || !good_player(player)) return;
    // In host-array mode the key goes into the settings record and no file is written. The row
    // limit comes from the model's active button count for that player.
    if (launcher_binds_host_array(m)) {
        if (row >= 0 && row < launcher_model_active_button_count(m, player - 1) && key >= 0 && key <= kBindsMouseLast)
            m->settings.key_binds[player - 1][row] = key;
        return;
    }
    if (row < 0 || key < 0 || key > kBindsMouseLast) return;
    const int p = player - 1;
    if (is_id(m, "n64")) {
        if (row >= 18) return;
        // Device 0, slot 0 and kind 1 mean a key in the primary keyboard slot. All players share
        // this set, so all labels are refreshed and not just this player's.
        hvui_n64_binds_set(n64_file(), 0, row, 0, 1, key);
        return refresh_all(m);
    }
    // Systems with two keys per row use the slot editor; an edit without a slot means the primary
    // one.
    if (is_psx_family(m) || is_gb(m)) return launcher_binds_set_button_slot(m, player, row, 0, key);
    if (is_id(m, "nes")) {
        if (row >= 8 || m->host_bindings) return;
        hvui_nes_binds_set(keybinds_file(), p, row, key);
        // The label is read back from the store instead of being made from `key`, so the page
        // shows what the store holds.
        return launcher_binds_key_text(hvui_nes_binds_get(keybinds_file(), p, row), m->key_labels[p][row]);
    }
    if (is_id(m, "genesis")) {
        // Only players 1 to 6 and twelve rows can be edited on the Genesis; other requests are
        // dropped without a message.
        if (row >= 12 || player > 6) return;
        hvui_genesis_binds_set_key(genesis_file(), p, row, key);
        return launcher_binds_key_text(hvui_genesis_binds_get_key(genesis_file(), p, row), m->key_labels[p][row]);
    }
    const HvuiKbControlIds c = control_ids(m);
    if (row >= c.rows) return;
    // The setter changes memory only, so the save must follow for the key to last. The label is
    // then read back through the same row translation.
    holvanui_keybinds_set_button(player, c.ids[row], key);
    holvanui_keybinds_save();
    launcher_binds_key_text(holvanui_keybinds_get_button(player, c.ids[row]), m->key_labels[p][row]);
}

// Slot 0 is the primary key and slot 1 the alternate. Systems other than the PlayStation and Game
// Boy families have no alternate slot here, and the call does nothing for them.
void launcher_binds_set_button_slot(LauncherModel* m, int player, int row, int slot, int key) {
    if (!m || !good_player(player) || row < 0 || row >= PSX_BINDS_ROWS || (slot != 0 && slot != 1)) return;
    if (launcher_binds_host_array(m) || key < 0 || key > kBindsMouseLast) return;
    if (is_gb(m)) {
        if (player != 1 || row >= 8) return;
        hvui_gb_binds_set_slot(gb_file(), row, slot, key);  // the store moves a key bound elsewhere
        // The full reload is needed because the row that lost its key to this one must change its
        // label too.
        return reload_player_display(m, 1);
    }
    if (!is_psx_family(m)) return;
    hvui_psx_binds_set_slot(keybinds_file(), player - 1, row, slot, key);
    reload_player_display(m, player);
}

namespace {

// One SNES order entry from a gamepad input: buttons 0..14 and the two triggers pressed.
void snes_gamepad_set_button(LauncherModel* m, int p, int row, int kind, int code, int value) {
    // Indexed by the SDL gamepad button code: 0 is "A", 9 is "Lb" and 14 "DpadRight". The order
    // must stay that of SDL.
    static const char* const kButtons[15] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",    "Start",
                                             "L3", "R3", "Lb",     "Rb",       "DpadUp",   "DpadDown", "DpadLeft",
                                             "DpadRight"};
    if (p < 0 || p > 7 || row < 0 || row > 11) return;
    // An input without a case, such as a stick axis or a trigger with a negative value, returns
    // before the file is touched. Kind 0 stores an empty entry, which unbinds the row.
    const char* name;
    if (kind == 1 && code >= 0 && code <= 14) name = kButtons[code];
    else if (kind == 2 && code == 4 && value >= 0) name = "L2";
    else if (kind == 2 && code == 5 && value >= 0) name = "R2";
    else if (kind == 0) name = "";
    else return;
    // The file keeps a player's order as a whole, so it is read, changed in one position and
    // written back. Row 0 changes position 0, row 4 position 6.
    char order[SNES_GAMEPAD_POSITIONS][48];
    snes_gamepad_read_config_order(config_file(), p, order);
    binds_copy(order[kSnesUiToGamepadConfig[row]], 48, name);
    // The label changes only after a successful write, so a failed one leaves the old binding on
    // show.
    if (!snes_gamepad_write_config_order(config_file(), p, order)) return;
    if (name[0]) snes_gamepad_label(name, m->pad_labels[p][row]);
    else binds_copy(m->pad_labels[p][row], 32, "(unbound)");
}

}  // namespace

// Kind is 0 for none, 1 for a button and 2 for an axis with `value` as its direction. Each system
// branch checks its own limits, writes its store and rereads the row.
void launcher_binds_set_pad_button(LauncherModel* m, int player, int row, int kind, int code, int value) {
    if (!m || !good_player(player) || row < 0) return;
    const int p = player - 1;
    if (launcher_binds_host_array(m)) {
        // A code of -1 means the host's array cannot hold the input, and the old binding stays. A
        // stored 0 is accepted and unbinds the row.
        const int stored = host_pad_code(kind, code, value);
        if (row < launcher_model_active_button_count(m, p) && stored >= 0) m->settings.pad_binds[p][row] = stored;
        return;
    }
    if (is_snes(m)) return snes_gamepad_set_button(m, p, row, kind, code, value);
    if (is_id(m, "gba")) return launcher_binds_set_pad_button_slot(m, player, row, 0, kind, code, value);
    if (is_id(m, "genesis")) {
        // Genesis pad bindings belong to the player and not to a pad, so no GUID is required,
        // unlike the N64 and PlayStation branches.
        if (row >= 12 || player > 6 || !valid_pad_input(kind, code)) return;
        hvui_genesis_binds_set_pad(genesis_file(), p, row, kind, code, value);
        int32_t k, c, v;
        hvui_genesis_binds_get_pad(genesis_file(), p, row, &k, &c, &v);
        return genesis_pad_label(k, c, v, m->pad_labels[p][row]);
    }
    if (is_id(m, "n64")) {
        // Profiles are kept by GUID, so a player without one has nowhere to store the input.
        if (row >= 18 || !m->settings.guid[p][0] || !valid_pad_input(kind, code)) return;
        const char* pad = n64_pad_file();
        // The profile must accept the input first; on a refusal the pad is not remembered and the
        // runtime's copy below stays as it was.
        if (!hvui_n64_pad_binds_set(pad, m->settings.guid[p], row, kind, code, value)) return;
        hvui_n64_pad_binds_remember(pad, m->settings.guid[p], m->settings.pad_name[p], -1);
        // The N64 store's pad device mirrors it for the runtime: button, axis+ or axis-.
        const int32_t n64_kind = kind == 1 ? 2 : kind == 2 ? (value < 0 ? 4 : 3) : 0;
        hvui_n64_binds_set(n64_file(), 1, row, 0, n64_kind, n64_kind ? code : -1);
        return hvui_n64_pad_binds_source(pad, m->settings.guid[p], row, m->pad_labels[p][row], 32);
    }
    if (!is_psx_family(m) || row >= PSX_BINDS_ROWS || !m->settings.guid[p][0] || !valid_pad_input(kind, code)) return;
    const char* pad = pad_file();
    // Same order as for the N64: the pad's name is recorded and the label reread only once the
    // binding has been accepted.
    if (!hvui_psx_pad_binds_set(pad, m->settings.guid[p], row, kind, code, value)) return;
    hvui_psx_pad_binds_remember(pad, m->settings.guid[p], m->settings.pad_name[p], -1);
    hvui_psx_pad_binds_label(pad, m->settings.guid[p], row, m->pad_labels[p][row], 32);
}

void launcher_binds_set_pad_button_slot(LauncherModel* m, int player, int row, int slot, int kind, int code,
                                        int value) {
    // For systems other than the GBA only slot 0 has a meaning and goes to the plain editor. That
    // editor sends GBA edits here, and the GBA never goes back, so the two cannot call each other
    // endlessly.
    if (!m || !is_id(m, "gba")) {
        if (slot == 0) launcher_binds_set_pad_button(m, player, row, kind, code, value);
        return;
    }
    // The GBA pad store: player 1, two inputs per row (row and row + 10).
    if (player != 1 || row < 0 || row >= 10 || (slot != 0 && slot != 1) || launcher_binds_host_array(m)) return;
    const char* guid = m->settings.guid[0];
    if (!guid[0] || !valid_pad_input(kind, code)) return;
    // Slot 1 is stored ten entries higher: row 3 is entry 3 for the first input and 13 for the
    // second.
    if (!hvui_pad_binds_set(&kHvuiGbaPadSpec, pad_file(), guid, row + 10 * slot, kind, code, value)) return;
    hvui_pad_binds_remember(&kHvuiGbaPadSpec, pad_file(), guid, m->settings.pad_name[0], -1);
    refresh_all(m);
}

// Returns one player to the defaults. Depending on the system that means the keys, the pad
// bindings or both, and for the N64 a set that the players share.
void launcher_binds_reset_player(LauncherModel* m, int player) {
    if (!m || !good_player(player)) return;
    if (launcher_binds_host_array(m)) {
        launcher_model_reset_player_bindings(m, player - 1);
        return;
    }
    const int p = player - 1;
    // A gamepad player without a GUID has no profile to reset, so the N64 branch then resets the
    // keyboard set.
    const bool gamepad = m->settings.source[p] == LAUNCHER_SRC_GAMEPAD && m->settings.guid[p][0];
    if (is_snes(m)) {
        // The SNES resets keys and pad order together, whichever input the player uses. The keys
        // need their own save because the reset only changes memory.
        holvanui_keybinds_reset_player(player);
        holvanui_keybinds_save();
        snes_gamepad_reset_player(config_file(), p);
        return reload_player_display(m, player);
    }
    // Only the GBA's player 1 has pad inputs; its keys, and every other player's, reset below.
    if (is_id(m, "gba") && player == 1 && m->settings.source[0] == LAUNCHER_SRC_GAMEPAD) {
        // Resets the pad inputs and leaves the keys alone. On the keyboard, the GBA's player 1
        // passes this branch and reaches the keybinds reset further down.
        hvui_pad_binds_reset(&kHvuiGbaPadSpec, pad_file(), m->settings.guid[0]);
        return refresh_all(m);
    }
    if (is_id(m, "n64")) {
        if (gamepad) {
            // The pad profile and device 1 of the N64 store hold the same bindings, so both are
            // reset; one alone would leave page and runtime apart.
            hvui_n64_pad_binds_reset(n64_pad_file(), m->settings.guid[p]);
            hvui_n64_binds_reset_device(n64_file(), 1);
        } else {
            hvui_n64_binds_reset_device(n64_file(), 0);
        }
        return refresh_all(m);
    }
    if (is_id(m, "nes")) {
        hvui_nes_binds_reset(keybinds_file(), p);
        return reload_player_display(m, player);
    }
    if (is_id(m, "genesis")) {
        if (player > 6) return;
        hvui_genesis_binds_reset(genesis_file(), p);
        return reload_player_display(m, player);
    }
    if (is_gb(m)) {
        if (player != 1) return;
        hvui_gb_binds_reset(gb_file());
        return reload_player_display(m, 1);
    }
    // All systems without a branch above end here, with their keys in the keybinds store. Only the
    // PlayStation family goes on past this block.
    if (!is_psx_family(m)) {
        holvanui_keybinds_reset_player(player);
        holvanui_keybinds_save();
        return reload_player_display(m, player);
    }
    const char* guid = m->settings.guid[player - 1];
    // A player with a GUID has that pad's bindings reset and keeps the keys; a player without one
    // has the keys reset.
    if (guid[0]) hvui_psx_pad_binds_reset(pad_file(), guid);
    else hvui_psx_binds_reset(keybinds_file(), player - 1);
    reload_player_display(m, player);
}

// Saves the whole keyboard file, not one player's part; `player` only selects whose labels are
// reread.
void launcher_binds_save_psx_keyboard(LauncherModel* m, int player) {
    if (!m || !is_psx_family(m) || launcher_binds_host_array(m)) return;
    hvui_psx_binds_save(keybinds_file());
    reload_player_display(m, player);
}

// Takes the N64 store's own kinds: 1 a key, 2 a button, 3 and 4 an axis in the plus and minus
// direction. These differ from the kinds of launcher_binds_set_pad_button, where 1 is a button.
void launcher_binds_set_field(LauncherModel* m, int player, int row, int slot, int kind, int code) {
    if (!m || !is_id(m, "n64") || !good_player(player) || row < 0 || row >= 18 || (slot != 0 && slot != 1)) return;
    // A key always goes to the keyboard set; any other input to the pad set while the player plays
    // on a gamepad.
    const int device = kind == 1 ? 0 : m->settings.source[player - 1] == LAUNCHER_SRC_GAMEPAD ? 1 : 0;
    hvui_n64_binds_set(n64_file(), device, row, slot, kind, code);
    // The sets are not divided by player, so one edit can change the labels of all of them.
    refresh_all(m);
}

// ---- NES camera keys and light gun ----

void launcher_binds_set_camera(LauncherModel* m, int row, int key) {
    // Camera keys exist only for an NES whose bindings the host does not hold. Key 0 is accepted
    // and unbinds the row.
    if (!m || !is_id(m, "nes") || m->host_bindings || row < 0 || row >= 12 || key < 0 || key > kBindsMouseLast) return;
    hvui_nes_camera_bind_set(keybinds_file(), row, key);
    launcher_binds_key_text(hvui_nes_camera_bind_get(keybinds_file(), row), m->camera_labels[row]);
}

void launcher_binds_reset_camera(LauncherModel* m) {
    if (!m || !is_id(m, "nes") || m->host_bindings) return;
    hvui_nes_camera_bind_reset(keybinds_file());
    launcher_binds_refresh_camera(m);
}

// Writes both switches at once, so a caller that changes one must pass the present state of the
// other.
void launcher_binds_set_zapper(int mouse, int crosshair) {
    hvui_nes_zapper_set(keybinds_file(), mouse ? 1 : 0, crosshair ? 1 : 0);
}

// The light-gun switches live in the settings record when the host keeps the bindings there; the
// family's own binding store takes them otherwise (other consoles).
void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
    if (!m || !m->zapper_offered) return;
    // The model's value flips first, because both ways of storing it below use the new state.
    m->zapper_mouse = m->zapper_mouse ? 0 : 1;
    // Off is stored as -1 and not as 0, since the load treats 0 and above as on.
    if (m->bindings_enabled) m->settings.host_zapper_mouse = m->zapper_mouse ? 1 : -1;
    else launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
    if (!m || !m->zapper_offered) return;
    m->zapper_crosshair = m->zapper_crosshair ? 0 : 1;
    // Uses the same 1 and -1 as the mouse switch; otherwise the family's store gets the pair.
    if (m->bindings_enabled) m->settings.host_zapper_crosshair = m->zapper_crosshair ? 1 : -1;
    else launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

// ---- Captured input ----

int launcher_binds_capture(LauncherModel* m, int kind, int code, int value) {
    // Returns 1 only when the input was used. Each refusal returns 0 before anything is stored, so
    // the capture can go on waiting.
    if (!m || !m->capture_active) return 0;
    const bool key = kind == LAUNCHER_CAPTURE_KEY;
    if (!key && kind != LAUNCHER_CAPTURE_PAD_BUTTON && kind != LAUNCHER_CAPTURE_PAD_AXIS &&
        kind != LAUNCHER_CAPTURE_PAD_CHORD)
        return 0;
    // Refuses when the two sides are equal: a key while a pad input is awaited, or a pad input
    // while a key is awaited.
    if (key == (m->capture_pad != 0)) return 0;  // the other kind of input than the capture waits for
    // Copied now, so the store edits below use the row being captured whatever the model calls in
    // between do to the capture state.
    const int row = m->capture_index;
    // A key code: an SDL scancode (1..511) or a mouse button 513..517 where mice may bind.
    const bool good_key = code >= 1 && code <= kBindsMouseLast && (code < 512 || code >= kBindsMouseFirst) &&
                          (code < kBindsMouseFirst || m->capture_mouse_ok);
    // Shortcuts take their own path: the result goes to the model only, never to a binding store,
    // and they are the one place where a chord is accepted.
    if (m->shortcut_capture) {
        if (key) {
            if (!good_key) return 0;
            launcher_model_set_captured_key(m, code);
        } else if (kind == LAUNCHER_CAPTURE_PAD_CHORD) {
            // Chords are stored as 1000 plus their code, so 3 becomes 1003, clear of the button
            // and axis codes that end at 111. The upper limit keeps the sum within 32 bits. Only
            // the direct shortcut's row takes one.
            if (row != m->direct_shortcut || code <= 0 || code > INT32_MAX - 1000) return 0;  // a code that fits
            launcher_model_set_captured_pad(m, 1000 + code);
        } else if (kind == LAUNCHER_CAPTURE_PAD_BUTTON) {
            // The model turns the button into the stored form for this shortcut row; 0 means that
            // the row does not take it.
            const int stored = launcher_model_assist_pad_button_capture_binding(m, row, code);
            if (stored == 0) return 0;
            launcher_model_set_captured_pad(m, stored);
        } else {
            // A value of 0 counts as plus. Axis 4 with value 0 is therefore stored as 109, and an
            // axis outside 0..5 gives -1 and is refused.
            const int stored = host_pad_code(2, code, value < 0 ? -1 : 1);
            if (stored < 0) return 0;
            launcher_model_set_captured_pad(m, stored);
        }
        return 1;
    }
    // The model keeps the page's player from 0, the editors expect 1..8; the clamp makes the
    // result valid for them in any case.
    const int player = std::clamp(m->config_player, 0, 7) + 1;
    if (row < 0 || row >= launcher_model_active_button_count(m, player - 1)) return 0;
    if (key) {
        if (!good_key) return 0;
        launcher_model_set_captured_key(m, code);
        // Slot 1 is the alternate key and needs the slot editor. Any other slot value goes through
        // the general editor, which knows all systems.
        if (m->capture_slot == 1) launcher_binds_set_button_slot(m, player, row, 1, code);
        else launcher_binds_set_button(m, player, row, code);
    } else {
        if (kind == LAUNCHER_CAPTURE_PAD_CHORD) return 0;
        const int pad_kind = kind == LAUNCHER_CAPTURE_PAD_BUTTON ? 1 : 2;
        const int direction = value < 0 ? -1 : 1;
        // Checked before the conversion, so host_pad_code cannot return -1 on the next line:
        // buttons 0..20 give 1..21 and axes 0..5 give 100..111.
        if (!valid_pad_input(pad_kind, code)) return 0;
        launcher_model_set_captured_pad(m, host_pad_code(pad_kind, code, direction));
        launcher_binds_set_pad_button(m, player, row, pad_kind, code, direction);
    }
    // Reached only after an accepted input, so mapping all buttons stays on the same row when an
    // input is refused.
    if (m->map_all_active) launcher_model_map_all_advance(m);
    return 1;
}

// ---- Keyboard profiles ----

namespace {

// Returns the adapter for the model's system, or null, and sets `file` to the keyboard file that
// goes with it. The file is set even when the result is null.
const HvuiKbAdapter* kb_adapter(const LauncherModel* m, const char** file) {
    *file = keybinds_file();
    // Only a host that keeps the key codes in its own arrays (host-array mode) has no profile
    // files; the PlayStation host's flag leaves the keys to keybinds.ini, so profiles apply.
    if (!m || !m->profile || !m->profile->id || launcher_binds_host_array(m)) return nullptr;
    // Must stand before the host_bindings check, which would otherwise take the profiles away from
    // a PlayStation host that sets the flag.
    if (is_psx_family(m)) return hvui_psx_kb_adapter(m->profile->id);
    if (m->host_bindings) return nullptr;
    // The adapter reads and writes whichever file it is given, so these systems have to replace
    // the keybinds default with their own store's file.
    if (is_id(m, "n64")) *file = n64_file();
    else if (is_id(m, "genesis")) *file = genesis_file();
    else if (is_gb(m)) *file = gb_file();
    return hvui_other_kb_adapter(m->profile);
}

// The adapter when `player` (1-based) is one of its players, else null.
const HvuiKbAdapter* kb_adapter_for(const LauncherModel* m, int player, const char** file) {
    // The limit is the adapter's player count and at most 8. Players count from 1 here, while the
    // profile functions count from 0, hence the player - 1 in the callers.
    const HvuiKbAdapter* a = kb_adapter(m, file);
    return a && player >= 1 && player <= std::min<int>(a->players, 8) ? a : nullptr;
}

}  // namespace

int launcher_binds_kb_profiles_supported(const LauncherModel* m, int player) {
    const char* file;
    return kb_adapter_for(m, player, &file) ? 1 : 0;
}

// The text lives in a static buffer that the next call overwrites. It is empty when the system has
// no profiles or the folder's path does not fit.
const char* launcher_binds_kb_profiles_dir(const LauncherModel* m) {
    const char* file;
    g_profiles_dir[0] = '\0';
    if (const HvuiKbAdapter* a = kb_adapter(m, &file)) hvui_kbp_dir(a, g_profiles_dir, sizeof g_profiles_dir);
    return g_profiles_dir;
}

int launcher_binds_kb_profile_list(const LauncherModel* m, char (*out)[HVUI_KBP_NAME_MAX + 1], int capacity) {
    const char* file;
    const HvuiKbAdapter* a = kb_adapter(m, &file);
    // Listing, renaming and deleting work on the folder and not on a player's keys, so they need
    // only an adapter with at least one player.
    if (!a || a->players < 1) return 0;
    return hvui_kbp_list(launcher_binds_kb_profiles_dir(m), out, capacity);
}

int launcher_binds_kb_profile_in_use(const LauncherModel* m, int player, char* out, size_t size) {
    // Cleared before the adapter is looked up, so the caller finds an empty name on the early
    // return as well. A null buffer or a size of 0 is allowed.
    if (out && size) out[0] = '\0';
    const char* file;
    const HvuiKbAdapter* a = kb_adapter_for(m, player, &file);
    if (!a) return 0;
    return hvui_kbp_in_use(a, launcher_binds_kb_profiles_dir(m), file, player - 1, out, size);
}

int launcher_binds_kb_profile_save_as(LauncherModel* m, int player, const char* name, int overwrite) {
    const char* file;
    const HvuiKbAdapter* a = kb_adapter_for(m, player, &file);
    // An unsupported system or player gives the general failure code, not one of the codes about
    // the name.
    if (!a) return HVUI_KBP_FAILED;
    return hvui_kbp_save_as(a, launcher_binds_kb_profiles_dir(m), name, file, player - 1, overwrite);
}

int launcher_binds_kb_profile_load(LauncherModel* m, int player, const char* name) {
    const char* file;
    const HvuiKbAdapter* a = kb_adapter_for(m, player, &file);
    if (!a) return HVUI_KBP_FAILED;
    const int rc = hvui_kbp_load(a, launcher_binds_kb_profiles_dir(m), name, file, player - 1);
    // Runs whatever the result, so the labels match the store even after a failed load; the result
    // code was kept beforehand for the caller.
    refresh_all(m);
    return rc;
}

int launcher_binds_kb_profile_rename(LauncherModel* m, const char* old_name, const char* new_name) {
    const char* file;
    const HvuiKbAdapter* a = kb_adapter(m, &file);
    if (!a || a->players < 1) return HVUI_KBP_FAILED;
    // Renaming leaves the players' keys alone, so no labels are refreshed, unlike after a load.
    return hvui_kbp_rename(launcher_binds_kb_profiles_dir(m), old_name, new_name);
}

int launcher_binds_kb_profile_delete(LauncherModel* m, const char* name) {
    const char* file;
    const HvuiKbAdapter* a = kb_adapter(m, &file);
    if (!a || a->players < 1) return HVUI_KBP_FAILED;
    return hvui_kbp_delete(launcher_binds_kb_profiles_dir(m), name);
}

// Loads a profile from any path for one player. Here 0 means failure, unlike the named load above,
// whose success code is 0.
int launcher_binds_load_keyboard_file(LauncherModel* m, int player, const char* path) {
    const char* file;
    const HvuiKbAdapter* a = kb_adapter_for(m, player, &file);
    if (!a) return 0;
    const int rc = hvui_kbp_load_file(a, file, player - 1, path);
    refresh_all(m);
    return rc;
}

// Condenses a player's keys into one number, so a caller can notice a change by comparing stamps.
// It is an FNV-1a hash: different keys nearly always differ, but equal stamps are no proof of
// equal keys. Without an adapter the result is 0.
uint32_t launcher_binds_kb_keys_stamp(const LauncherModel* m, int player) {
    const char* file;
    const HvuiKbAdapter* a = kb_adapter_for(m, player, &file);
    if (!a) return 0;
    uint32_t h = 2166136261u;
    for (int row = 0; row < a->rows; ++row)
        for (int slot = 0; slot < a->slots; ++slot) {
            // The cast to unsigned makes the shifts well defined. The four bytes go in lowest
            // first, so the stamp does not depend on the machine's byte order; exchanging the keys
            // of two rows changes it because order counts.
            const uint32_t code = static_cast<uint32_t>(a->get(a, file, player - 1, row, slot));
            for (int b = 0; b < 4; ++b) {
                h ^= (code >> (8 * b)) & 0xFFu;
                h *= 16777619u;
            }
        }
    return h;
}

// ---- Gamepad profiles ----

void launcher_binds_guid_fallback_name(const char* guid, char out[64]) {
    // A GUID of eight or more characters is shown by its last eight: "0123456789abcdef" ends in
    // "89abcdef" after an ellipsis. Shorter ones appear whole, and null or empty gives just
    // "Controller".
    const size_t n = guid ? std::strlen(guid) : 0;
    if (n == 0) std::snprintf(out, 64, "Controller");
    else if (n < 8) std::snprintf(out, 64, "Controller %s", guid);
    else std::snprintf(out, 64, "Controller \xE2\x80\xA6%s", guid + n - 8);
}

// Saves the pad's profile under the name shown for the player. It applies only to a gamepad player
// with a GUID, the key under which profiles are kept.
void launcher_binds_save_psx_gamepad(LauncherModel* m, int player) {
    if (!m || !is_psx_family(m) || !good_player(player)) return;
    const int p = player - 1;
    HolvanLauncherCSettings& s = m->settings;
    if (s.source[p] != LAUNCHER_SRC_GAMEPAD || !s.guid[p][0]) return;
    char name[64];
    if (placeholder(s.pad_name[p])) launcher_binds_guid_fallback_name(s.guid[p], name);
    else copy63(name, s.pad_name[p]);
    const char* pad = pad_file();
    // The present flag is read and handed back with the save, so saving does not turn a device
    // name into a chosen one or the reverse.
    const int custom = hvui_psx_pad_binds_name_is_custom(pad, s.guid[p]);
    hvui_psx_pad_binds_save_profile(pad, s.guid[p], name, custom, std::clamp(s.deadzone[p], 0, 100));
    // Brings the model in line with the saved name, which matters when a fallback name was made
    // above.
    copy63(s.pad_name[p], name);
    reload_player_display(m, player);
}

// Renames by GUID and needs no connected pad. Other players' copies of the name in the settings
// are not updated here.
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name) {
    if (!m || !is_psx_family(m) || !good_player(player) || !name || !*name) return;
    const int p = player - 1;
    if (!m->settings.guid[p][0]) return;
    hvui_psx_pad_binds_rename(pad_file(), m->settings.guid[p], name);
    copy63(m->settings.pad_name[p], name);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player) {
    if (!m || !is_psx_family(m) || !good_player(player)) return;
    char guid[40];
    // A copy is needed because the loop below changes the sources of the very slots it compares
    // with; the player's own entry may no longer hold the GUID when later slots are checked.
    binds_copy(guid, sizeof guid, m->settings.guid[player - 1]);
    if (!guid[0]) return;
    hvui_psx_pad_binds_delete(pad_file(), guid);
    // Players who used the deleted pad return to the keyboard, so none stays bound to a profile
    // that is gone.
    for (int i = 0; i < 8; ++i)
        if (m->settings.source[i] == LAUNCHER_SRC_GAMEPAD && std::strcmp(m->settings.guid[i], guid) == 0)
            launcher_model_set_source(m, i, LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
    refresh_all(m);
}

// Takes a 0-based index, clamped to 0..7, unlike the 1-based neighbours; this is why the reload
// adds 1.
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player_index) {
    if (!m || !is_psx_family(m)) return;
    const int p = std::clamp(player_index, 0, 7);
    HolvanLauncherCSettings& s = m->settings;
    if (s.source[p] != LAUNCHER_SRC_GAMEPAD || !s.guid[p][0]) return;
    const char* pad = pad_file();
    char name[64];
    hvui_psx_pad_binds_name(pad, s.guid[p], name, sizeof name);
    // A generic stored name does not replace the one in the settings, whereas the dead zone is
    // always taken from the profile.
    if (!placeholder(name)) copy63(s.pad_name[p], name);
    s.deadzone[p] = hvui_psx_pad_binds_deadzone(pad, s.guid[p]);
    reload_player_display(m, p + 1);
}

// Fills in names only where the settings have none of use. The stored name is tried first, and the
// GUID gives one if that is a placeholder too.
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
    if (!m || !is_psx_family(m)) return;
    const char* pad = pad_file();
    HolvanLauncherCSettings& s = m->settings;
    for (int i = 0; i < 8; ++i) {
        if (s.source[i] != LAUNCHER_SRC_GAMEPAD || !s.guid[i][0] || !placeholder(s.pad_name[i])) continue;
        hvui_psx_pad_binds_name(pad, s.guid[i], s.pad_name[i], sizeof s.pad_name[i]);
        if (placeholder(s.pad_name[i])) launcher_binds_guid_fallback_name(s.guid[i], s.pad_name[i]);
    }
}

int launcher_binds_psx_known_count(void) { return hvui_psx_pad_binds_known_count(pad_file()); }

int launcher_binds_psx_known_at(int index, char* guid, size_t guid_size, char* name, size_t name_size) {
    return hvui_psx_pad_binds_known_at(pad_file(), index, guid, guid_size, name, name_size);
}

int launcher_binds_psx_name_is_custom(const char* guid) {
    return guid && *guid ? hvui_psx_pad_binds_name_is_custom(pad_file(), guid) : 0;
}

// ---- SNES gamepad order and profiles ----

void snes_gamepad_label(const char* name, char out[32]) {
    // Pairs of a config name and its display text. "LB" and "L1" both show as "L1", so the "Lb"
    // written by the SNES editor reads the same as an entry typed by hand.
    static const char* const kNames[][2] = {
        {"L1", "L1"},   {"LB", "L1"},       {"R1", "R1"},       {"RB", "R1"},           {"L2", "L2"},
        {"R2", "R2"},   {"L3", "L3"},       {"R3", "R3"},       {"Back", "Back"},       {"Guide", "Guide"},
        {"Start", "Start"}, {"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
        {"DpadRight", "D-Pad Right"},
    };
    // The comparison ignores letter case. A name without an entry is shown as written, cut to the
    // buffer's 32 bytes.
    for (const auto& n : kNames)
        if (binds_iequal(name ? name : "", n[0])) return binds_copy(out, 32, n[1]);
    binds_copy(out, 32, name ? name : "");
}

namespace {

std::string snes_section(const char* guid) { return std::string("Controller.") + guid; }

// The player (1..8) of an SNES model with a GUID, as a 0-based index; -1 otherwise.
int snes_player(const LauncherModel* m, int player) {
    // Combines the checks that the SNES profile functions share. It looks at the GUID but not at
    // the source, so a profile can be edited while the player is set to the keyboard.
    return m && is_snes(m) && good_player(player) && m->settings.guid[player - 1][0] ? player - 1 : -1;
}

// A missing key and an empty one give the same empty string. The delete relies on this, as it
// blanks the values and leaves the section in place.
std::string snes_get(const char* guid, const char* key) {
    char value[1024];
    return snes_profile_get(config_file(), guid, key, value, sizeof value) ? std::string(value) : std::string();
}

}  // namespace

int launcher_binds_snes_profile_exists(const LauncherModel* m, int player) {
    const int p = snes_player(m, player);
    if (p < 0) return 0;
    // Controls or a name make a profile; a dead zone alone does not. After a delete both are empty
    // and the answer is 0.
    return !snes_get(m->settings.guid[p], "Controls").empty() || !snes_get(m->settings.guid[p], "Name").empty();
}

void launcher_binds_save_snes_gamepad(LauncherModel* m, int player) {
    const int p = snes_player(m, player);
    if (p < 0) return;
    char order[SNES_GAMEPAD_POSITIONS][48];
    snes_gamepad_read_config_order(config_file(), p, order);
    std::string controls;
    // Joins the positions with ", ". An unbound position adds an empty entry, so the ones after it
    // keep their places in the list.
    for (int i = 0; i < SNES_GAMEPAD_POSITIONS; ++i) controls += (i ? ", " : "") + std::string(order[i]);
    if (controls.size() > 767) controls.resize(767);
    const std::string section = snes_section(m->settings.guid[p]);
    launcher_ini_kv_write(config_file(), section.c_str(), "Controls", controls.c_str());
    launcher_ini_kv_write(config_file(), section.c_str(), "Deadzone",
                          std::to_string(std::clamp(m->settings.deadzone[p], 0, 100)).c_str());
    // Skipped for an empty name, so that saving does not wipe a name stored earlier.
    if (m->settings.pad_name[p][0]) launcher_ini_kv_write(config_file(), section.c_str(), "Name", m->settings.pad_name[p]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name) {
    const int p = snes_player(m, player);
    if (p < 0 || !name || !*name) return;
    const std::string section = snes_section(m->settings.guid[p]);
    launcher_ini_kv_write(config_file(), section.c_str(), "Name", name);
    // Marks the name as chosen by the user; the delete sets the mark back to "0".
    launcher_ini_kv_write(config_file(), section.c_str(), "NameCustom", "1");
    copy63(m->settings.pad_name[p], name);
}

void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player) {
    const int p = snes_player(m, player);
    if (p < 0) return;
    const std::string section = snes_section(m->settings.guid[p]);
    // Empty values stand for removed ones, as snes_get reads both alike. The player's source and
    // the active [GamepadMap] order stay as they are.
    for (const char* key : {"Controls", "Name", "Deadzone"}) launcher_ini_kv_write(config_file(), section.c_str(), key, "");
    launcher_ini_kv_write(config_file(), section.c_str(), "NameCustom", "0");
}

void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player) {
    const int p = snes_player(m, player);
    if (p < 0) return;
    const char* guid = m->settings.guid[p];
    const std::string controls = snes_get(guid, "Controls");
    if (!controls.empty()) {
        // Player 1 uses the plain key "Controls", player 2 "ControlsP2" and so on. The write comes
        // before the reload at the end, which reads the labels from this list.
        const std::string key = p == 0 ? "Controls" : "ControlsP" + std::to_string(p + 1);
        launcher_ini_kv_write(config_file(), "GamepadMap", key.c_str(), controls.c_str());
    }
    const std::string deadzone = snes_get(guid, "Deadzone");
    // Without a stored dead zone the player gets 10. Text that is not a number counts as 0, and
    // values outside 0..100 are clamped.
    m->settings.deadzone[p] = deadzone.empty() ? 10 : std::clamp(std::atoi(deadzone.c_str()), 0, 100);
    const std::string name = snes_get(guid, "Name");
    if (!name.empty()) copy63(m->settings.pad_name[p], name.c_str());
    reload_player_display(m, player);
}

// Matches connected pads to gamepad players in three passes: keep the assignments that still hold,
// give free pads to the players left over, then settle the names. The order matters, since a pad
// still in use must be claimed before a free one is sought.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherPadInfo* pads, int count) {
    if (!m || !is_snes(m)) return;
    const bool list = pads && count >= 1;
    // With no list the count is 0, so the search loops do not run and the connections are cleared,
    // while the stored names are still applied.
    count = list ? std::min(count, static_cast<int>(LAUNCHER_INPUT_SLOTS)) : 0;
    HolvanLauncherCSettings& s = m->settings;
    const int slots = std::clamp(m->players, 0, 8);
    // For each player the index of the pad assigned in this call, or -1. It prevents one pad from
    // going to two players.
    int claim[8];
    // Looks only at the first `upto` entries. The first pass must pass its own i, because later
    // entries are not set yet; the second may check all slots.
    auto claimed = [&](int k, int upto) {
        for (int j = 0; j < upto; ++j)
            if (claim[j] == k) return true;
        return false;
    };
    for (int i = 0; i < slots; ++i) {
        claim[i] = -1;
        if (s.source[i] != LAUNCHER_SRC_GAMEPAD) continue;
        int found = -1;
        // pad_slot is the instance id plus 1, so that 0 can mean none: instance 4 is stored as 5.
        // The GUID must match as well, in case an instance id now belongs to another pad.
        if (s.pad_slot[i] != 0 && s.guid[i][0])
            for (int k = 0; k < count && found < 0; ++k)
                if (static_cast<int32_t>(pads[k].instance_id) + 1 == s.pad_slot[i] &&
                    std::strncmp(pads[k].guid, s.guid[i], sizeof pads[k].guid) == 0)
                    found = k;
        if (found >= 0 && !claimed(found, i)) {
            claim[i] = found;
            s.pad_slot[i] = static_cast<int32_t>(pads[found].instance_id) + 1;
            m->pad_current[i] = static_cast<int32_t>(pads[found].instance_id);
        } else {
            // The pad is gone or already claimed. The GUID stays, so the second pass can find the
            // same model of pad under a new instance id.
            s.pad_slot[i] = 0;
            m->pad_current[i] = 0;
        }
    }
    for (int i = 0; i < slots; ++i) {
        if (s.source[i] != LAUNCHER_SRC_GAMEPAD || claim[i] >= 0) continue;
        for (int k = 0; k < count; ++k) {
            if (!pads[k].guid[0] || claimed(k, slots)) continue;
            // A player with a GUID takes only a pad of that GUID; a player without one takes the
            // first free pad that has one.
            if (s.guid[i][0] && std::strncmp(pads[k].guid, s.guid[i], sizeof pads[k].guid) != 0) continue;
            claim[i] = k;
            // A returning pad needs only its connection renewed. A player who had no GUID gets the
            // pad as a new source, and its saved profile is applied.
            if (s.guid[i][0]) {
                s.pad_slot[i] = static_cast<int32_t>(pads[k].instance_id) + 1;
                m->pad_current[i] = static_cast<int32_t>(pads[k].instance_id);
            } else {
                char name[64], guid[40];
                binds_copy(name, sizeof name, pads[k].name);
                binds_copy(guid, sizeof guid, pads[k].guid);
                launcher_model_set_source(m, i, LAUNCHER_SRC_GAMEPAD, static_cast<int>(pads[k].instance_id), name,
                                          guid);
                launcher_binds_apply_snes_pad_profile(m, i + 1);
            }
            break;
        }
    }
    // Runs last, when all GUIDs are settled. The stored name goes before the device's, and a
    // player with neither keeps the name in the settings.
    for (int i = 0; i < slots; ++i) {
        if (s.source[i] != LAUNCHER_SRC_GAMEPAD || !s.guid[i][0]) continue;
        const std::string name = snes_get(s.guid[i], "Name");
        if (!name.empty()) copy63(s.pad_name[i], name.c_str());
        else if (claim[i] >= 0) binds_copy(s.pad_name[i], 64, pads[claim[i]].name);
    }
}

// ---- Pad sources and launch preparation ----

namespace {

bool is_psx(const LauncherModel* m) { return std::strcmp(system_id(m), "psx") == 0; }

// Another of the eight slots is a gamepad player on this GUID.
bool taken_by_other(const LauncherModel* m, int slot, const char* guid) {
    // Checks all eight slots, not just the visible ones, and leaves out the asking slot. Slots on
    // other sources do not count even if they still hold the GUID.
    for (int j = 0; j < 8; ++j)
        if (j != slot && m->settings.source[j] == LAUNCHER_SRC_GAMEPAD && m->settings.guid[j][0] &&
            std::strcmp(m->settings.guid[j], guid) == 0)
            return true;
    return false;
}

void set_gamepad(LauncherModel* m, int slot, const LauncherPadInfo& pad) {
    // Fixed-size copies, so the name and GUID handed to the model fit its fields and are
    // terminated.
    char name[64], guid[40];
    binds_copy(name, sizeof name, pad.name);
    binds_copy(guid, sizeof guid, pad.guid);
    launcher_model_set_source(m, slot, LAUNCHER_SRC_GAMEPAD, static_cast<int>(pad.instance_id), name, guid);
}

// The name the player's GUID goes by while its pad is not connected.
void offline_name(LauncherModel* m, int i, const char* pad) {
    HolvanLauncherCSettings& s = m->settings;
    // Tries the stored name first, then the one already in the settings, and builds one from the
    // GUID only if both are placeholders.
    char stored[64];
    hvui_psx_pad_binds_name(pad, s.guid[i], stored, sizeof stored);
    if (!placeholder(stored)) copy63(s.pad_name[i], stored);
    else if (placeholder(s.pad_name[i])) launcher_binds_guid_fallback_name(s.guid[i], s.pad_name[i]);
    m->pad_current[i] = 0;
}

}  // namespace

// Brings the visible players' pads up to date with the connected ones. It applies to "psx" only;
// "ps2" shares the stores but not this step.
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherPadInfo* pads, int count) {
    if (!m || !is_psx(m)) return;
    const char* pad = pad_file();
    const int n = launcher_model_visible_player_count(m);
    if (n < 1) return;
    const bool list = pads && count >= 1;
    if (list) count = std::min(count, static_cast<int>(LAUNCHER_INPUT_SLOTS));
    HolvanLauncherCSettings& s = m->settings;
    for (int i = 0; i < n && i < 8; ++i) {
        if (s.source[i] != LAUNCHER_SRC_GAMEPAD) continue;
        // A gamepad player without a GUID needs a pad first: a connected one if there are any,
        // otherwise one remembered in the pad file.
        if (!s.guid[i][0]) {
            if (list) {
                int pick = -1;
                for (int k = 0; k < count && pick < 0; ++k)
                    if (pads[k].guid[0] && !taken_by_other(m, i, pads[k].guid)) pick = k;
                // When each pad with a GUID is taken, the first in the list is shared instead of
                // leaving the player without one.
                set_gamepad(m, i, pads[pick < 0 ? 0 : pick]);
            } else {
                const int known = hvui_psx_pad_binds_known_count(pad);
                for (int k = 0; k < known; ++k) {
                    char guid[40], name[64];
                    if (!hvui_psx_pad_binds_known_at(pad, k, guid, sizeof guid, name, sizeof name)) continue;
                    // A remembered pad that another player uses is passed over, and here there is
                    // no fallback to sharing one.
                    if (guid[0] && taken_by_other(m, i, guid)) continue;
                    if (placeholder(name)) launcher_binds_guid_fallback_name(guid, name);
                    // Instance 0 is passed because no connected pad stands behind this choice.
                    launcher_model_set_source(m, i, LAUNCHER_SRC_GAMEPAD, 0, name, guid);
                    break;
                }
            }
        }
        // Tested again, since the step above may have found nothing; the player then stays without
        // a pad until a later call.
        if (!s.guid[i][0]) continue;
        const LauncherPadInfo* found = nullptr;
        for (int k = 0; list && k < count && !found; ++k)
            if (pads[k].guid[0] && std::strncmp(pads[k].guid, s.guid[i], sizeof pads[k].guid) == 0) found = &pads[k];
        // The pad is not connected: the player keeps the GUID and gets a name to show, and no
        // bindings are touched.
        if (!found) {
            offline_name(m, i, pad);
            continue;
        }
        m->pad_current[i] = static_cast<int32_t>(found->instance_id);
        // A name chosen by the user takes precedence over what the device reports.
        if (hvui_psx_pad_binds_name_is_custom(pad, s.guid[i])) {
            char stored[64];
            hvui_psx_pad_binds_name(pad, s.guid[i], stored, sizeof stored);
            if (stored[0]) copy63(s.pad_name[i], stored);
        } else if (!placeholder(found->name)) {
            char name[64];
            binds_copy(name, sizeof name, found->name);
            // The store is told only when the name has changed, so repeated calls with the same
            // pads cause no further updates.
            if (std::strcmp(name, s.pad_name[i]) != 0) {
                copy63(s.pad_name[i], name);
                hvui_psx_pad_binds_remember(pad, s.guid[i], name, -1);
            }
        }
    }
}

namespace {

// Writes the profile of slot i (GUID non-empty) with its name and dead zone.
void save_slot_profile(LauncherModel* m, int i, const LauncherPadInfo* pads, int count, const char* pad) {
    HolvanLauncherCSettings& s = m->settings;
    const char* guid = s.guid[i];
    // Decides where the name comes from, and is passed on unchanged so that the saved profile
    // keeps its status.
    const int custom = hvui_psx_pad_binds_name_is_custom(pad, guid);
    char name[64];
    if (custom) {
        hvui_psx_pad_binds_name(pad, guid, name, sizeof name);
        if (!name[0]) launcher_binds_guid_fallback_name(guid, name);
    } else {
        if (placeholder(s.pad_name[i])) launcher_binds_guid_fallback_name(guid, name);
        else copy63(name, s.pad_name[i]);
        // For a name not chosen by the user, a connected pad with this GUID has the last word over
        // the settings and the fallback. The model's name and instance id follow it.
        for (int k = 0; pads && k < count; ++k)
            if (std::strncmp(pads[k].guid, guid, sizeof pads[k].guid) == 0 && !placeholder(pads[k].name)) {
                binds_copy(name, sizeof name, pads[k].name);
                copy63(s.pad_name[i], name);
                m->pad_current[i] = static_cast<int32_t>(pads[k].instance_id);
                break;
            }
    }
    // The dead zone is held to 0..100 before it is written, whatever the settings contain.
    hvui_psx_pad_binds_save_profile(pad, guid, name, custom, std::clamp(s.deadzone[i], 0, 100));
}

}  // namespace

// Gives each gamepad player a pad where possible and writes all their profiles before the game
// starts. Slots are handled in order, because later ones avoid the pads of earlier ones. It covers
// all eight slots, not only the visible ones.
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherPadInfo* pads, int count) {
    if (!m || !is_psx(m)) return;
    const char* pad = pad_file();
    const bool list = pads && count >= 1;
    if (list) count = std::min(count, static_cast<int>(LAUNCHER_INPUT_SLOTS));
    else count = 0;
    HolvanLauncherCSettings& s = m->settings;
    if (s.source[0] == LAUNCHER_SRC_GAMEPAD) {
        // Player 1 simply takes the first connected pad. The GUID is tested again on the next line
        // because this step may have supplied it.
        if (!s.guid[0][0] && list) set_gamepad(m, 0, pads[0]);
        if (s.guid[0][0]) save_slot_profile(m, 0, pads, count, pad);
    }
    for (int i = 1; i < 8; ++i) {
        if (s.source[i] != LAUNCHER_SRC_GAMEPAD) continue;
        if (!s.guid[i][0] && list) {
            int pick = -1;
            for (int k = 0; k < count && pick < 0; ++k) {
                const char* g = pads[k].guid;
                // Only player 1 and the slots before this one are compared, each already settled
                // by now. Slot 3 is checked against slots 0, 1 and 2.
                bool excluded = s.source[0] == LAUNCHER_SRC_GAMEPAD && s.guid[0][0] && std::strcmp(g, s.guid[0]) == 0;
                for (int j = 1; j < i && !excluded; ++j)
                    excluded = s.source[j] == LAUNCHER_SRC_GAMEPAD && s.guid[j][0] && std::strcmp(g, s.guid[j]) == 0;
                if (!excluded) pick = k;
            }
            // With more players than pads nothing is left to pick, and the first pad is assigned a
            // second time.
            set_gamepad(m, i, pads[pick < 0 ? 0 : pick]);
        }
        if (s.guid[i][0]) save_slot_profile(m, i, pads, count, pad);
    }
}

// Safe to call for any system: the PlayStation and SNES steps check the model's id themselves and
// return at once for others, so at most one of the three steps does any work.
void launcher_binds_pad_frame(LauncherModel* m, const LauncherPadInfo* pads, int count) {
    if (!m) return;
    if (std::strcmp(system_id(m), "wii") == 0) launcher_model_sync_physical_sources(m, pads, count);
    launcher_binds_sync_psx_pad_sources(m, pads, count);
    launcher_binds_hydrate_snes_pad_names(m, pads, count);
}
