// host_keymap.cpp — the host hotkeys (see host_keymap.h).
#include "runtime/ui/host_keymap.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Keeps the chords of each hotkey action in one table, s_actions, written only during
// host_keymap_load and read by the other public calls. A load runs from read_file, which picks out
// the [KeyMap] lines, through parse_value, which turns one value into chords, and ends with the
// rows of kDefaults. The queries treat an action number out of range as having no chord and pass
// modifiers through norm_mods, so both sides of a comparison have the same form. Before the first
// load no event matches.
constexpr int kShift = 0x0003, kCtrl = 0x00C0, kAlt = 0x0300;

// Three states matter: a count above 0 has chords; count 0 with `unbound` 1 was left without a key
// by the file; count 0 with `unbound` 0 was not named, and only this last state takes defaults.
struct ActionEntry {
    HostKeyBinding bindings[4];
    int32_t count;
    uint32_t unbound;
};
ActionEntry s_actions[HOST_KEY_ACTION_COUNT];

const char* const kNames[HOST_KEY_ACTION_COUNT] = {
    "Fullscreen", "Turbo",       "VolumeUp",  "VolumeDown", "DisplayPerf",  "Rewind",       "SaveStateMenu",
    "Scanlines",  "TurboToggle", "CaptureMark", "OpenLauncher", "QuickSave", "QuickLoad", "AnalogMode",
    "MouseCapture", "SwapControllerPorts"};

struct Default {
    int action;
    HostKeyBinding chord;
};
// Keycode and scancode of each default key, as SDL numbers them.
const Default kDefaults[] = {
    {HOST_KEY_FULLSCREEN, {0x0D, 40, kAlt}},          {HOST_KEY_FULLSCREEN, {0x66, 9, kCtrl}},
    {HOST_KEY_TURBO, {0x09, 43, 0}},                  {HOST_KEY_VOLUME_UP, {0x40000057, 87, 0}},
    {HOST_KEY_VOLUME_DOWN, {0x40000056, 86, 0}},      {HOST_KEY_DISPLAY_PERF, {0x66, 9, 0}},
    {HOST_KEY_REWIND, {0x40000041, 65, 0}},           {HOST_KEY_SAVE_STATE_MENU, {0x40000040, 64, 0}},
    {HOST_KEY_SCANLINES, {0x4000003F, 63, 0}},        {HOST_KEY_TURBO_TOGGLE, {0x40000042, 66, 0}},
    {HOST_KEY_CAPTURE_MARK, {0x6D, 16, kCtrl}},       {HOST_KEY_OPEN_LAUNCHER, {0x40000043, 67, 0}},
    {HOST_KEY_OPEN_LAUNCHER, {0x6C, 15, kCtrl}},      {HOST_KEY_QUICK_SAVE, {0x4000003E, 62, 0}},
    {HOST_KEY_QUICK_LOAD, {0x4000003E, 62, kShift}},  {HOST_KEY_ANALOG_MODE, {0x4000003C, 60, 0}},
    {HOST_KEY_MOUSE_CAPTURE, {0x40000043, 67, kCtrl}}, {HOST_KEY_SWAP_CONTROLLER_PORTS, {0x4000003F, 63, kCtrl}},
};

// Widens each group to its full mask when either side's bit is set: 0x1080, right Ctrl with Num
// Lock, becomes 0x00C0, the same as left Ctrl.
int norm_mods(int m) { return ((m & kCtrl) ? kCtrl : 0) | ((m & kAlt) ? kAlt : 0) | ((m & kShift) ? kShift : 0); }

bool valid_action(int a) { return a >= 0 && a < HOST_KEY_ACTION_COUNT; }

std::string trim(const std::string& s, const char* blanks = " \t\r\n") {
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

bool iequals(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// `at` must not exceed s.size(), or the unsigned subtraction would wrap. parse_value keeps this by
// advancing only over a prefix that has just matched.
bool istarts(const std::string& s, size_t at, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return s.size() - at >= n && iequals(s.substr(at, n), prefix);
}

// Adds the chords of a comma-separated list to `e`, which read_file has just emptied. Modifier
// prefixes may come in any order: "Shift+Ctrl+F5, F6" gives F5 with mods 0x00C3 and F6 with mods
// 0.
void parse_value(ActionEntry& e, const std::string& value) {
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        const std::string item = trim(value.substr(start, comma - start));
        start = comma + 1;
        if (item.empty() || iequals(item, "(unbound)") || iequals(item, "None")) continue;
        int mods = 0;
        size_t at = 0;
        for (;;) {
            if (istarts(item, at, "Shift+")) {
                mods |= kShift;
                at += 6;
            } else if (istarts(item, at, "Ctrl+")) {
                mods |= kCtrl;
                at += 5;
            } else if (istarts(item, at, "Alt+")) {
                mods |= kAlt;
                at += 4;
            } else {
                break;
            }
        }
        const std::string name = trim(item.substr(at));
        const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
        if (key == SDLK_UNKNOWN) {
            std::fprintf(stderr, "host_keymap: unknown key '%s'\n", name.c_str());
            continue;
        }
        // A fifth valid chord and those after it are dropped without a message. A scancode of 0
        // means SDL has no scancode of that name, and the chord then matches by keycode only.
        if (e.count < 4) e.bindings[e.count++] = HostKeyBinding{key, int32_t(SDL_GetScancodeFromName(name.c_str())), mods};
    }
    // Covers an empty value too: "Turbo=" leaves the action without a key and does not bring its
    // default back.
    if (e.count == 0) e.unbound = 1;
}

void read_file(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return;
    char line[512];
    bool in_keymap = false;
    while (std::fgets(line, sizeof line, f)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0' || *p == '#' || *p == ';' || *p == '\r' || *p == '\n') continue;
        std::string s(p);
        if (s[0] == '[') {
            const size_t close = s.find(']');
            // Any other section header turns this off again. For "[KeyMap]" `close` is 7, and
            // substr(1, 6) gives the name without its brackets.
            in_keymap = close != std::string::npos && iequals(s.substr(1, close - 1), "KeyMap");
            continue;
        }
        if (!in_keymap) continue;
        const size_t eq = s.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = trim(s.substr(0, eq));
        std::string value = trim(s.substr(eq + 1));
        if (value.size() > 255) value.resize(255);
        for (int a = 0; a < HOST_KEY_ACTION_COUNT; ++a) {
            if (!iequals(name, kNames[a])) continue;
            // Starting from an empty entry makes the last line for an action win instead of adding
            // to an earlier one.
            s_actions[a] = ActionEntry{};
            parse_value(s_actions[a], value);
            break;
        }
    }
    std::fclose(f);
}

const char* punctuation_word(char c) {
    switch (c) {
    case '"': case '\'': return "APOS";
    case '+': return "PLUS";
    case ',': case '<': return "COMMA";
    case '-': case '_': return "MINUS";
    case '.': case '>': return "DOT";
    case '/': case '?': return "SLASH";
    case ':': case ';': return "SEMI";
    case '=': return "EQUAL";
    case '[': case '{': return "LBRK";
    case '\\': case '|': return "BSLH";
    case ']': case '}': return "RBRK";
    case '`': case '~': return "GRAVE";
    default: return nullptr;
    }
}

}  // namespace

extern "C" {

void host_keymap_load(const char* path) {
    for (ActionEntry& e : s_actions) e = ActionEntry{};
    if (path && *path) read_file(path);
    // Decided for all actions before any default is added. Testing the count inside the loop below
    // would stop Fullscreen after its first row, Alt+Return, and it would never get Ctrl+F.
    bool needs_default[HOST_KEY_ACTION_COUNT];
    for (int a = 0; a < HOST_KEY_ACTION_COUNT; ++a) needs_default[a] = s_actions[a].count == 0 && !s_actions[a].unbound;
    for (const Default& d : kDefaults) {
        ActionEntry& e = s_actions[d.action];
        if (needs_default[d.action] && e.count < 4) e.bindings[e.count++] = d.chord;
    }
}

int host_keymap_match_event(int action, int key, int scancode, int mods) {
    if (!valid_action(action)) return 0;
    const ActionEntry& e = s_actions[action];
    const int m = norm_mods(mods);
    for (int i = 0; i < e.count; ++i) {
        const HostKeyBinding& b = e.bindings[i];
        // The modifier groups must be equal, so by default Ctrl+F matches Fullscreen but not
        // DisplayPerf, which is F alone. Requiring a scancode above 0 keeps an event without one
        // from matching a chord whose scancode is unknown.
        if ((b.key == key || (scancode > 0 && scancode == b.scancode)) && norm_mods(b.mods) == m) return 1;
    }
    return 0;
}

int host_keymap_match(int action, int key, int mods) { return host_keymap_match_event(action, key, 0, mods); }

int host_keymap_down(int action, const uint8_t* state, int mods) {
    if (!state || !valid_action(action)) return 0;
    const ActionEntry& e = s_actions[action];
    for (int i = 0; i < e.count; ++i) {
        const HostKeyBinding& b = e.bindings[i];
        // The range check keeps the index inside the keyboard state and skips a chord with
        // scancode 0, which has no key to look up.
        if (b.scancode >= 1 && b.scancode <= 511 && state[b.scancode] && norm_mods(mods) == norm_mods(b.mods)) return 1;
    }
    return 0;
}

const char* host_keymap_keys_text(int action, char* buf, size_t size) {
    static const char kEmpty[] = "";
    if (!buf || size == 0) return kEmpty;
    buf[0] = '\0';
    if (!valid_action(action)) return buf;
    const ActionEntry& e = s_actions[action];
    std::string text;
    for (int i = 0; i < e.count; ++i) {
        const HostKeyBinding& b = e.bindings[i];
        const int m = norm_mods(b.mods);
        if (!text.empty()) text += ", ";
        if (m & kCtrl) text += "Ctrl+";
        if (m & kAlt) text += "Alt+";
        if (m & kShift) text += "Shift+";
        const char* name = SDL_GetKeyName(b.key);
        text += name && *name ? name : "?";
    }
    std::snprintf(buf, size, "%s", text.empty() ? "(unbound)" : text.c_str());
    return buf;
}

const char* host_keymap_label(int action, char* buf, size_t size) {
    static const char kEmpty[] = "";
    if (!buf || size == 0) return kEmpty;
    buf[0] = '\0';
    if (!valid_action(action)) return buf;
    const ActionEntry& e = s_actions[action];
    if (e.count == 0) {
        // An entry with neither a chord nor the unbound mark exists only before a load, since
        // kDefaults has a row for each action. Rewind and the save-state menu then still show the
        // keys of their defaults.
        if (!e.unbound && (action == HOST_KEY_REWIND || action == HOST_KEY_SAVE_STATE_MENU))
            std::snprintf(buf, size, "%s", action == HOST_KEY_REWIND ? "F8" : "F7");
        return buf;
    }
    const HostKeyBinding& b = e.bindings[0];
    const int m = norm_mods(b.mods);
    std::string label;
    if (m & kCtrl) label += "Ctrl+";
    if (m & kAlt) label += "Alt+";
    if (m & kShift) label += "Shift+";
    const char* raw = SDL_GetKeyName(b.key);
    std::string name = raw && *raw ? raw : "?";
    if (name.size() == 1)
        if (const char* w = punctuation_word(name[0])) name = w;
    for (char& c : name) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
        // Capitals, digits and spaces pass. What falls outside the range from space to Z, such as
        // a bracket inside a longer key name or each byte of a non-ASCII letter, becomes '?'.
        if (c < ' ' || c > 'Z') c = '?';
    }
    label += name;
    std::snprintf(buf, size, "%s", label.c_str());
    return buf;
}

int host_keymap_bindings(int action, HostKeyBinding out[4]) {
    if (!valid_action(action)) return 0;
    const ActionEntry& e = s_actions[action];
    for (int i = 0; out && i < e.count; ++i) out[i] = e.bindings[i];
    return e.count;
}

}  // extern "C"
