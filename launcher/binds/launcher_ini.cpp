// launcher_ini.cpp — the INI key writer and [KeyMap] (see launcher_ini.h).
#include "launcher/binds/launcher_ini.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/binds/binds_io.h"
#include "runtime/platform/sdl_compat.h"

// Edits single keys of an INI text and keeps config.ini in step with the launcher's key map and
// the SNES gamepad settings. A captured key goes from a setter through launcher_ini_kv_write to
// launcher_ini_kv_edit, and the map changes once the write has succeeded, by way of the same
// apply_keymap_line that loading uses. launcher_keymap_load has to run before the setters, since
// it stores the path, system and assist count they read. The SNES functions keep no state and go
// to the file on each call. Row numbers index parallel tables, so the order of entries here and in
// kHotkeyDef must stay the same.
const char* const kHotkeyKey[LAUNCHER_HOTKEY_ROWS] = {
    "Fullscreen",    "Reset",       "Pause",       "PauseDimmed",  "Turbo",        "WindowBigger", "WindowSmaller",
    "VolumeUp",      "VolumeDown",  "DisplayPerf", "ToggleRenderer", "SolarBrighter", "SolarDimmer", "SolarLive",
    "Rewind",        "SaveStateMenu", "OpenLauncher", "TurboToggle", "QuickSave",    "QuickLoad",    "Screenshot",
};
// Entry n is the default chord for kHotkeyKey[n]: row 16, OpenLauncher, starts as "F10, Ctrl+L". A
// comma separates alternative chords, and an empty text is a row without a default key.
const char* const kHotkeyDef[LAUNCHER_HOTKEY_ROWS] = {
    "Alt+Return, Ctrl+F", "Ctrl+R", "Shift+P", "P",  "Tab",    "",       "",        "Keypad +", "Keypad -", "F", "R",
    "",           "",       "",        "F8", "F7",     "F10, Ctrl+L", "F9", "F5",       "Shift+F5", "PrintScreen",
};
// These names also occur in kHotkeyKey, so one [KeyMap] line feeds both a hotkey text and an
// assist key. A renamed entry has to be renamed in both tables.
const char* const kAssistKey[LAUNCHER_ASSIST_ROWS] = {"Rewind", "SaveStateMenu", "Turbo", "TurboToggle"};
// SDL scancodes of F8, F7, Tab and F9, the same keys kHotkeyDef gives to these four names.
// Changing one table alone would make the two displays disagree when the file has no [KeyMap]
// line.
const int32_t kAssistDefault[LAUNCHER_ASSIST_ROWS] = {65, 64, 43, 66};

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Returns s.size() when nothing but blanks remain, so callers compare the result with the size
// before they index.
size_t skip_blanks(const std::string& s, size_t at = 0) {
    while (at < s.size() && blank(s[at])) ++at;
    return at;
}

// The header's name when the line is one ("[name]" after blanks; no ']' runs to the end).
bool header_name(const std::string& line, std::string& name) {
    const size_t at = skip_blanks(line);
    if (at >= line.size() || line[at] != '[') return false;
    const size_t close = line.find(']', at + 1);
    // The length leaves out both brackets: in "  [KeyMap]" the '[' is at 2 and the ']' at 9, which
    // gives 9 - 2 - 1 = 6 characters. Blanks inside the brackets stay part of the name.
    name = line.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
    return true;
}

// Whether the text at `at` is `key` (ignoring case), optional blanks, then '='. A prefix test, so
// "Turbo" does not take a "TurboToggle" line.
bool key_line_at(const std::string& line, size_t at, const std::string& key) {
    // `at` must not exceed line.size(), or the unsigned subtraction would wrap round. Both callers
    // pass a result of skip_blanks, which keeps to that limit. The length test also makes the
    // later at + key.size() a valid position.
    if (line.size() - at < key.size() || !binds_iequal(std::string_view(line).substr(at, key.size()), key)) return false;
    at = skip_blanks(line, at + key.size());
    return at < line.size() && line[at] == '=';
}

// A line starting with ';' counts neither as live nor as commented out for an ordinary key, so
// launcher_ini_kv_edit leaves it alone.
bool live_key_line(const std::string& line, const std::string& key) {
    const size_t at = skip_blanks(line);
    return (at >= line.size() || line[at] != '#') && key_line_at(line, at, key);
}

bool commented_key_line(const std::string& line, const std::string& key) {
    size_t at = skip_blanks(line);
    if (at >= line.size() || line[at] != '#') return false;
    // Exactly one '#' is stepped over, with blanks allowed after it: "#Turbo = Tab" and "# Turbo =
    // Tab" match, "## Turbo = Tab" does not.
    return key_line_at(line, skip_blanks(line, at + 1), key);
}

bool holds_text(const std::string& line) { return skip_blanks(line) < line.size(); }

}  // namespace

// Works on text alone and touches no file, which lets binds_rewrite call it on whatever it has
// read. A null section, key or value is treated as an empty string.
std::string launcher_ini_kv_edit(const std::string& text, const char* section, const char* key, const char* value) {
    const std::string sec = section ? section : "", k = key ? key : "";
    const std::string header = "[" + sec + "]";
    const std::string entry = k + " = " + (value ? value : "");
    std::vector<std::string> lines;
    lines.reserve(64);
    // Split at line feeds; a CR before the LF goes with it.
    size_t pos = 0;
    // A text that ends in a line feed gives no extra empty line, because pos then equals the size
    // and the loop stops. A last line without a line feed is taken as it is.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            lines.emplace_back(text, pos);
            break;
        }
        size_t length = end - pos;
        // For "a=1\r\n" the line feed is at 4, so length starts at 4 and drops to 3. The length
        // test keeps text[end - 1] from reaching into the line before when the line is empty.
        if (length > 0 && text[end - 1] == '\r') --length;
        lines.emplace_back(text, pos, length);
        pos = end + 1;
    }
    if (lines.empty()) return header + "\n" + entry + "\n";

    // The section runs from the line after its first header to the next header of any name.
    const size_t none = lines.size();
    // `none` equals the line count, so an unset `finish` already means "up to the end of the file"
    // and the loops below need no special case.
    size_t begin = none, finish = none;
    std::string name;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!header_name(lines[i], name)) continue;
        if (begin == none) {
            // The first header with the name decides. A later section of the same name ends the
            // range like any other header.
            if (binds_iequal(name, sec)) begin = i + 1;
        } else {
            finish = i;
            break;
        }
    }
    // When the wanted header is the last line, begin = i + 1 equals `none` and looks unset: with
    // three lines and the header at index 2, both are 3. The last line is therefore tested again.
    // Without this a second header of the same name would be appended.
    const bool found = begin != none || (header_name(lines.back(), name) && binds_iequal(name, sec));
    if (!found) {
        // Keeps one empty line between the old text and the new section, unless the text already
        // ends with one.
        if (!lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        lines.push_back(entry);
    } else {
        bool done = false;
        // Live lines are searched through the whole section before commented ones. If "# Turbo =
        // Tab" stands above "Turbo = F9", the live line is replaced and the comment stays. The
        // whole line is exchanged, so a remark after the old value goes too.
        for (size_t i = begin; i < finish && !done; ++i)
            if (live_key_line(lines[i], k)) lines[i] = entry, done = true;
        for (size_t i = begin; i < finish && !done; ++i)
            if (commented_key_line(lines[i], k)) lines[i] = entry, done = true;
        if (!done) {
            size_t at = begin;  // right after the header when the section holds nothing
            // Inserting after the last line with text leaves the blank lines before the next
            // header where they are. With "A = 1" at index 5, a blank at 6 and a header at 7, the
            // entry goes in at 6.
            for (size_t i = begin; i < finish; ++i)
                if (holds_text(lines[i])) at = i + 1;
            lines.insert(lines.begin() + std::ptrdiff_t(at), entry);
        }
    }
    std::string out;
    // Each line gets a line feed, so a last line that had none gains one.
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// The edit is passed as a callback, so the new text is built from the contents binds_rewrite has
// just read. A null or empty path returns 0 before any file is touched.
int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
    if (!path || !*path) return 0;
    // A file that cannot be read is never replaced by one that holds only this key.
    return binds_rewrite(path, "[launcher]", [&](const std::string& old) {
        return launcher_ini_kv_edit(old, section, key, value);
    }) ? 1 : 0;
}

namespace {

// Gives back the map's own pointer, not a copy, so the string passed to launcher_keymap_load must
// live as long as the map is used.
const char* config_path_of(const LauncherKeyMap* map) {
    return map->config_path && *map->config_path ? map->config_path : "config.ini";
}

// The comparison is exact and case-sensitive; a null system has no assist keys.
bool has_assist_keys(const char* system) { return system && (!std::strcmp(system, "psx") || !std::strcmp(system, "ps2")); }

// Bounds each loop and check on the assist rows, so a caller's count can't run past the tables: -1
// gives 0 and 9 gives LAUNCHER_ASSIST_ROWS. Other systems get 0 whatever the count.
int assist_rows(const LauncherKeyMap* map) {
    if (!has_assist_keys(map->system)) return 0;
    return map->assist_count < 0 ? 0 : map->assist_count > LAUNCHER_ASSIST_ROWS ? LAUNCHER_ASSIST_ROWS : map->assist_count;
}

// The lines of every [section] of the text (name compared ignoring case), without blanks, tabs
// and CRs around them; empty lines and comments ('#', and ';' when asked) are left out.
std::vector<std::string> section_lines(const std::string& text, const char* section, bool semicolon_comments) {
    std::vector<std::string> out;
    bool inside = false;
    for (const std::string& raw : binds_split_lines(text, 0)) {
        size_t at = 0;
        while (at < raw.size() && (raw[at] == ' ' || raw[at] == '\t')) ++at;
        std::string line = raw.substr(at);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
        // With semicolon_comments false, a line starting with ';' is handed on as data. [KeyMap]
        // and [GamepadMap] are read that way, the controller profiles are not.
        if (line.empty() || line[0] == '#' || (semicolon_comments && line[0] == ';')) continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // The name starts at index 1, hence close - 1: "[KeyMap]" has its ']' at 7 and a name
            // of 6 characters. Each header sets `inside` anew, so repeated sections are joined in
            // file order.
            inside = binds_iequal(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), section);
            continue;
        }
        if (inside) out.push_back(line);
    }
    return out;
}

// The key of a "key = value" line without blanks and tabs after it; false without '='.
bool line_key(const std::string& line, std::string& key, size_t& eq) {
    eq = line.find('=');
    if (eq == std::string::npos) return false;
    // For "Rewind  = F8" the '=' is at 8 and `end` steps back to 6. Blanks before the key are not
    // handled here, since section_lines has removed them already.
    size_t end = eq;
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    key = line.substr(0, end);
    return true;
}

// One [KeyMap] line into the map: a hotkey's text and, for the keys an assist row shares with a
// hotkey, that row's key. Loading and every write go through here, so both stay in step.
void apply_keymap_line(LauncherKeyMap* map, const std::string& line) {
    std::string key;
    size_t eq;
    if (!line_key(line, key, eq)) return;
    size_t at = eq + 1;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    // A '#' ends the value, so "F8 # note" becomes "F8 " here and "F8" after the trailing blanks
    // are dropped.
    std::string value = line.substr(at, line.find('#', at) == std::string::npos ? std::string::npos : line.find('#', at) - at);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    for (int row = 0; row < LAUNCHER_HOTKEY_ROWS; ++row) {
        if (!binds_iequal(key, kHotkeyKey[row])) continue;
        // An empty value and both words for "no key" end up as one label, so the text shown
        // doesn't depend on how the file spells it.
        const bool none = value.empty() || binds_iequal(value, "None") || binds_iequal(value, "(unbound)");
        binds_copy(map->hotkey_labels[row], sizeof map->hotkey_labels[row], none ? "(unbound)" : value);
        break;
    }
    for (int row = 0; row < assist_rows(map); ++row) {
        if (!binds_iequal(key, kAssistKey[row])) continue;
        // One key only: a chord written by the hotkey editor holds no single assist key.
        const bool chord = value.find_first_of("+,") != std::string::npos || value.find('\0') != std::string::npos;
        // The name goes over as a C string, which would end at an embedded NUL; that is why such a
        // value counts as a chord above.
        map->assist_keys[row] = chord ? 0 : sdl_scancode_from_name(value.c_str());
    }
}

}  // namespace

void launcher_keymap_load(LauncherKeyMap* map, const char* config_path, const char* system, int32_t assist_count) {
    if (!map) return;
    *map = LauncherKeyMap{};
    // Path, system and count must be set after the map is cleared and before the assist loop,
    // because assist_rows reads the system and the count.
    map->config_path = config_path;
    map->system = system;
    map->assist_count = assist_count;
    for (int row = 0; row < LAUNCHER_HOTKEY_ROWS; ++row)
        binds_copy(map->hotkey_labels[row], sizeof map->hotkey_labels[row], kHotkeyDef[row]);
    // assist_default_keys keeps the built-in key for good, while assist_keys may be replaced by
    // the file below.
    for (int row = 0; row < assist_rows(map); ++row) map->assist_keys[row] = map->assist_default_keys[row] = kAssistDefault[row];

    std::string text;
    if (binds_file_read(config_path_of(map), text) != 0) return;
    for (const std::string& line : section_lines(text, "KeyMap", false)) apply_keymap_line(map, line);
}

int launcher_binds_set_hotkey(LauncherKeyMap* map, int row, int32_t keycode, int32_t mods) {
    if (!map || row < 0 || row >= LAUNCHER_HOTKEY_ROWS) return 0;
    // Stays "None" for keycode 0 and also for a keycode SDL has no name for.
    std::string chord = "None";
    if (keycode != 0) {
        const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(keycode));
        if (name && *name) {
            chord.clear();
            // Each mask joins the left and right SDL modifier bit, so either side counts; other
            // bits are ignored. Keycode 'r' with mods 0x0041 (left Ctrl and left Shift) gives
            // "Ctrl+Shift+R".
            if (mods & 0x00C0) chord += "Ctrl+";
            if (mods & 0x0300) chord += "Alt+";
            if (mods & 0x0003) chord += "Shift+";
            chord += name;
        }
    }
    // Cut before both uses, so the file and the map are given the same text.
    if (chord.size() > 63) chord.resize(63);
    if (!launcher_ini_kv_write(config_path_of(map), "KeyMap", kHotkeyKey[row], chord.c_str())) return 0;
    // Goes through the loading code so that "None" turns into "(unbound)" and a shared name also
    // updates its assist row: Turbo set to "Ctrl+T" leaves no single assist key.
    apply_keymap_line(map, std::string(kHotkeyKey[row]) + "=" + chord);
    return 1;
}

int launcher_binds_set_assist_key(LauncherKeyMap* map, int row, int32_t scancode) {
    if (!map || row < 0 || row >= assist_rows(map)) return 0;
    const char* name = scancode > 0 ? sdl_scancode_name(scancode) : nullptr;
    if (!launcher_ini_kv_write(config_path_of(map), "KeyMap", kAssistKey[row], name ? name : "None")) return 0;
    // Rewind, SaveStateMenu, Turbo and TurboToggle are also hotkeys: their text follows.
    apply_keymap_line(map, std::string(kAssistKey[row]) + "=" + (name ? name : "None"));
    // Must come after apply_keymap_line, which overwrites this field.
    map->assist_keys[row] = scancode;  // a name with '+' ("Keypad +") is still this one key
    return 1;
}

// ---- SNES gamepad order and controller profiles ----

const char* const kSnesGamepadDefaultControls[SNES_GAMEPAD_POSITIONS] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb",
};

namespace {

// Player 1 gives "ControlsP2" and player 7 "ControlsP8"; player 0 and numbers out of range share
// "Controls".
std::string snes_order_key(int player) {
    return player >= 1 && player <= 7 ? "ControlsP" + std::to_string(player + 1) : "Controls";
}

}  // namespace

void snes_gamepad_read_config_order(const char* config_path, int player, char order[SNES_GAMEPAD_POSITIONS][48]) {
    if (!order) return;
    // Defaults go in first, so a missing file, a missing line or a short list leaves usable names
    // in the remaining positions.
    for (int i = 0; i < SNES_GAMEPAD_POSITIONS; ++i) binds_copy(order[i], 48, kSnesGamepadDefaultControls[i]);
    std::string text;
    if (binds_file_read(config_path && *config_path ? config_path : "config.ini", text) != 0) return;
    const std::string wanted = snes_order_key(player);
    for (const std::string& line : section_lines(text, "GamepadMap", false)) {
        std::string key;
        size_t eq;
        if (!line_key(line, key, eq) || !binds_iequal(key, wanted)) continue;
        std::string value = line.substr(eq + 1);
        value = value.substr(0, value.find('#'));
        size_t start = 0;
        // For "X,Y" (size 3) start goes 0, 2, 4 and the loop ends after two names; positions 2 to
        // 11 keep their defaults. "X," still sets position 1, to an empty name, because start
        // equals the size there. Names past the twelfth are ignored.
        for (int i = 0; i < SNES_GAMEPAD_POSITIONS && start <= value.size(); ++i) {
            size_t comma = value.find(',', start);
            if (comma == std::string::npos) comma = value.size();
            binds_copy(order[i], 48, binds_trim(std::string_view(value).substr(start, comma - start)));
            start = comma + 1;
        }
        // The first line with the wanted key decides, unlike [KeyMap], where a later line replaces
        // an earlier one.
        return;
    }
}

int snes_gamepad_write_config_order(const char* config_path, int player, const char order[SNES_GAMEPAD_POSITIONS][48]) {
    if (!order) return 0;
    std::string value;
    for (int i = 0; i < SNES_GAMEPAD_POSITIONS; ++i) {
        if (i) value += ", ";
        // strnlen stops at 47, so an entry without a terminating NUL is not read beyond its 48
        // bytes.
        value += std::string(order[i], strnlen(order[i], 47));
    }
    if (value.size() > 767) value.resize(767);
    return launcher_ini_kv_write(config_path && *config_path ? config_path : "config.ini", "GamepadMap",
                                 snes_order_key(player).c_str(), value.c_str());
}

// Replaces this player's line alone; the other players' lines in [GamepadMap] stay as they are.
int snes_gamepad_reset_player(const char* config_path, int player) {
    char order[SNES_GAMEPAD_POSITIONS][48];
    for (int i = 0; i < SNES_GAMEPAD_POSITIONS; ++i) binds_copy(order[i], 48, kSnesGamepadDefaultControls[i]);
    return snes_gamepad_write_config_order(config_path, player, order);
}

int snes_profile_get(const char* config_path, const char* guid, const char* key, char* out, size_t size) {
    // Emptied before any check, so the caller's buffer holds no old text when the function returns
    // 0.
    binds_copy(out, size, "");
    std::string text;
    if (!guid || !*guid || !key || binds_file_read(config_path && *config_path ? config_path : "config.ini", text) != 0)
        return 0;
    const std::string section = "Controller." + std::string(guid);
    for (const std::string& line : section_lines(text, section.c_str(), true)) {
        std::string k;
        size_t eq;
        if (!line_key(line, k, eq) || !binds_iequal(binds_trim(k), key)) continue;
        // The value is not cut at '#', unlike in the two sections above, so a '#' belongs to it.
        const std::string value = binds_trim(std::string_view(line).substr(eq + 1));
        binds_copy(out, size, value);
        // The first line with the key ends the search even when its value is empty; that case
        // returns 0 like a missing key.
        return value.empty() || !out || !size ? 0 : 1;
    }
    return 0;
}
