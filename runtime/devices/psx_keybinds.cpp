// psx_keybinds.cpp — keyboard and mouse bindings and keybinds.ini (see psx_keybinds.h).
//
// Sections:
//   1. Controls, defaults and tables
//   2. Key names
//   3. Held tests
//   4. The file: path, reading, writing
//   5. Interface
#include "runtime/devices/psx_keybinds.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "runtime/config/atomic_file.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "runtime/platform/sdl_compat.h"

namespace {

// =================================================================================================
// 1. Controls, defaults and tables
// =================================================================================================

constexpr int kPlayers = PSX_KEYBINDS_PLAYERS;
constexpr int kControls = PSX_KEYBINDS_CONTROLS;
constexpr int kGunconKeys = PSX_KEYBINDS_GUNCON_KEYS;
constexpr int kMouseFirst = PSX_KEYBINDS_MOUSE_FIRST;
constexpr int kMaxCode = PSX_KEYBINDS_MAX_CODE;

// One row per pad control. `key` is the name in keybinds.ini, so changing it orphans the lines
// players already have; `label` is only handed out for display.
struct Control {
    const char* key;
    const char* label;
    uint16_t mask;  // pad-word bit, 0 for stick directions
    int32_t fallback;
};

// SDL3 scancodes of the default keys.
enum : int32_t {
    // Mouse buttons follow one another from kMouseFirst; raw_pressed and name_of subtract kMouse1
    // to get the button number, so the run must stay unbroken.
    kA = 4, kD = 7, kE = 8, kQ = 20, kR = 21, kS = 22, kT = 23, kW = 26, kX = 27, kY = 28, kZ = 29,
    kReturn = 40, kRight = 79, kLeft = 80, kDown = 81, kUp = 82, kRightShift = 229,
    kMouse1 = kMouseFirst, kMouse2, kMouse3, kMouse4, kMouse5,
};

// The row order is part of the interface: it indexes every binding table, the array from
// psx_keybinds_get and the session codes. The first four rows must stay the d-pad and rows 16 to
// 23 the stick directions. The arrow keys serve both the d-pad and the left stick by default, so
// one code on two controls is legitimate.
constexpr Control kTable[kControls] = {
    {"up", "Up", 0x0010, kUp},
    {"down", "Down", 0x0040, kDown},
    {"left", "Left", 0x0080, kLeft},
    {"right", "Right", 0x0020, kRight},
    {"cross", "Cross (X)", 0x4000, kX},
    {"circle", "Circle (O)", 0x2000, kS},
    {"square", "Square", 0x8000, kZ},
    {"triangle", "Triangle", 0x1000, kA},
    {"l1", "L1", 0x0400, kQ},
    {"r1", "R1", 0x0800, kW},
    {"l2", "L2", 0x0100, kE},
    {"r2", "R2", 0x0200, kR},
    {"l3", "L3 (stick)", 0x0002, kT},
    {"r3", "R3 (stick)", 0x0004, kY},
    {"start", "Start", 0x0008, kReturn},
    {"select", "Select", 0x0001, kRightShift},
    {"ls_up", "L-Stick Up", 0, kUp},
    {"ls_down", "L-Stick Down", 0, kDown},
    {"ls_left", "L-Stick Left", 0, kLeft},
    {"ls_right", "L-Stick Right", 0, kRight},
    {"rs_up", "R-Stick Up", 0, 0},
    {"rs_down", "R-Stick Down", 0, 0},
    {"rs_left", "R-Stick Left", 0, 0},
    {"rs_right", "R-Stick Right", 0, 0},
};

// Row numbers of the stick directions in kTable; they have to move together with the table.
enum : int { kLsUp = 16, kLsDown, kLsLeft, kLsRight, kRsUp, kRsDown, kRsLeft, kRsRight };

// Two codes per light-gun input, either of which holds it; 0 means unbound.
struct GunconKey {
    const char* key;
    int32_t primary, alternative;
};

constexpr GunconKey kGunconDefaults[kGunconKeys] = {
    {"trigger", kMouse1, 0}, {"a", kMouse3, kA}, {"b", kMouse2, kD}, {"no_light", kMouse4, 0},
    {"offscreen_shot", kW, 0},
};

// Primary and alternative codes by player (0-based here, 1-based in the interface) and kTable row;
// 0 is unbound. These two tables are what the file loads and saves.
int32_t s_binds[kPlayers][kControls];
int32_t s_alt_binds[kPlayers][kControls];
// Codes that replace both tables above for a player while s_session_active is set. They are never
// written to the file.
int32_t s_session_binds[kPlayers][kControls];
bool s_session_active[kPlayers];
int32_t s_guncon[kGunconKeys][2];
// Indexed directly by code, hence the extra element. The light gun and psx_keybinds_host_keys use
// player 1's row.
bool s_suppressed[kPlayers][kMaxCode + 1];
std::string s_ini_path;
// Returns the mouse buttons as bits, bit 0 for Mouse1. While it is null, mouse bindings read as
// released.
uint32_t (*s_mouse_source)(void);

void default_row(int p) {
    for (int i = 0; i < kControls; ++i) {
        s_binds[p][i] = kTable[i].fallback;
        s_alt_binds[p][i] = 0;
    }
}

void default_guncon() {
    for (int k = 0; k < kGunconKeys; ++k) {
        s_guncon[k][0] = kGunconDefaults[k].primary;
        s_guncon[k][1] = kGunconDefaults[k].alternative;
    }
}

// The tables start out as the defaults, as if the program had just started.
struct DefaultTables {
    // Runs during static initialisation, so the tables are usable even if psx_keybinds_init is
    // never called or cannot read the file.
    DefaultTables() {
        for (int p = 0; p < kPlayers; ++p) default_row(p);
        default_guncon();
    }
} s_default_tables;

// Players count from 1 in the interface; each caller subtracts 1 only after this test.
bool good_player(int player) { return player >= 1 && player <= kPlayers; }
bool good_control(int index) { return index >= 0 && index < kControls; }

// =================================================================================================
// 2. Key names
// =================================================================================================

bool equal_nocase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Extra spellings accepted in the file, compared without regard to case. Several names may share a
// code, since name_of never reads this table.
struct Alias {
    const char* name;
    int32_t code;
};

constexpr Alias kAliases[] = {
    {"enter", kReturn}, {"return", kReturn}, {"tab", 43}, {"space", 44}, {"lshift", 225}, {"rshift", 229},
    {"lctrl", 224}, {"rctrl", 228}, {"lalt", 226}, {"ralt", 230}, {"backslash", 49}, {"escape", 41},
    {"esc", 41}, {"backspace", 42}, {"none", 0}, {"mouse1", kMouse1}, {"mouse2", kMouse2},
    {"mouse3", kMouse3}, {"mouse4", kMouse4}, {"mouse5", kMouse5}, {"lmb", kMouse1},
    {"mouse left", kMouse1}, {"mmb", kMouse2}, {"mouse middle", kMouse2}, {"rmb", kMouse3},
    {"mouse right", kMouse3}, {"mouse x1", kMouse4}, {"mouse x2", kMouse5},
};

// SDL's key names first, then the program's own; anything else unbinds.
int32_t code_from_name(const std::string& name) {
    if (name.empty()) return 0;
    // Because SDL is asked first, an alias matters only for a name SDL does not know.
    if (const int sc = sdl_scancode_from_name(name.c_str()); sc > 0) return sc;
    for (const Alias& a : kAliases)
        if (equal_nocase(name, a.name)) return a.code;
    return 0;
}

std::string name_of(int32_t code) {
    // Must produce names that code_from_name reads back, or a saved file would lose the binding:
    // kMouse3 is written as "Mouse3", which the alias table returns to kMouse3.
    if (code >= kMouse1 && code <= kMouse5) return "Mouse" + std::to_string(code - kMouse1 + 1);
    if (const char* n = sdl_scancode_name(code)) return n;
    return "None";
}

// =================================================================================================
// 3. Held tests
// =================================================================================================

bool raw_pressed(const uint8_t* keys, int32_t code) {
    // `keys` must hold kSdlScancodeCount entries. Codes between the scancodes and the mouse
    // buttons, or beyond the fifth button, are never pressed.
    if (code >= 1 && code < kSdlScancodeCount) return keys[code] != 0;
    if (code >= kMouse1 && code <= kMouse5) return s_mouse_source && (s_mouse_source() & (1u << (code - kMouse1)));
    return false;
}

// A suppressed code counts as released until it is seen released once.
bool code_held(const uint8_t* keys, int p, int32_t code) {
    // The range test comes before the suppression table is indexed, so an out-of-range code taken
    // by a setter or a session is merely never held.
    if (code <= 0 || code > kMaxCode) return false;
    const bool pressed = raw_pressed(keys, code);
    if (s_suppressed[p][code]) {
        // Only this test notices the release, so a suppression lasts until the code is next tested
        // while up. The releasing test still answers false, and the next press counts.
        if (!pressed) s_suppressed[p][code] = false;
        return false;
    }
    return pressed;
}

bool control_held(const uint8_t* keys, int p, int i) {
    // Session codes stand alone: while they are active neither the primary nor the alternative
    // binding is looked at.
    if (s_session_active[p]) return code_held(keys, p, s_session_binds[p][i]);
    // Both are tested, so that each one's suppression clears when its key is released.
    const bool primary = code_held(keys, p, s_binds[p][i]);
    const bool alternative = code_held(keys, p, s_alt_binds[p][i]);
    return primary || alternative;
}

// =================================================================================================
// 4. The file: path, reading, writing
// =================================================================================================

constexpr const char* kFileName = "keybinds.ini";

// derive_ini_path: keybinds.ini in the folder that `path` names or lies in.
std::string derive_ini_path(const char* path) {
    // Without a path the file lies in the working directory.
    if (!path || !*path) return kFileName;
    std::string p = path;
    if (p.back() == '/' || p.back() == '\\') return p + kFileName;
    std::error_code ec;
    // The error_code form reports a missing or unreadable path as no directory instead of
    // throwing.
    if (std::filesystem::is_directory(platform_path_from_utf8(p), ec)) return p + "/" + kFileName;
    // For a file the last component is replaced: "cfg/game.toml" gives "cfg/keybinds.ini", and a
    // bare "game.toml" gives "keybinds.ini".
    const size_t sep = p.find_last_of("/\\");
    return (sep == std::string::npos ? std::string() : p.substr(0, sep + 1)) + kFileName;
}

std::string trim(const std::string& s) {
    // Also removes the carriage return that a file with Windows line ends leaves on each line. The
    // cast matters because isspace is undefined for negative char values, which UTF-8 bytes can
    // be.
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Which table the lines of the current section fill.
struct Section {
    // kNone holds before the first heading and after an unknown one; apply_line then drops the
    // lines.
    enum Kind { kNone, kPlayer, kGuncon } kind = kNone;
    int player = 0;  // 0-based
};

Section parse_section(const std::string& line) {
    const size_t close = line.find(']');
    // The caller guarantees a leading '['. For "[player2]" the bracket is at 8, so 7 characters
    // are taken, giving "player2" and player index 1. Without a closing bracket the rest of the
    // line is the name.
    const std::string name = lower(trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
    if (name == "guncon") return {Section::kGuncon, 0};
    // The digit becomes an index into the binding tables, so the accepted range must not exceed
    // kPlayers.
    if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '5')
        return {Section::kPlayer, name[6] - '1'};
    return {};
}

void apply_line(const Section& sec, const std::string& line) {
    const size_t eq = line.find('=');
    // A line without '=' is skipped and changes nothing.
    if (eq == std::string::npos) return;
    const std::string key = lower(trim(line.substr(0, eq)));
    const std::string value = trim(line.substr(eq + 1));
    const size_t comma = value.find(',');
    // With "cross = X, Mouse1" the primary is X (27) and the alternative kMouse1. A name nobody
    // knows gives 0 and so unbinds the control.
    const int32_t primary = code_from_name(trim(value.substr(0, comma)));
    // A line with one name clears an earlier alternative, so each line states the whole binding.
    const int32_t alternative = comma == std::string::npos ? 0 : code_from_name(trim(value.substr(comma + 1)));
    if (sec.kind == Section::kPlayer) {
        for (int i = 0; i < kControls; ++i) {
            if (key != kTable[i].key) continue;
            // Codes shared with other controls are left in place, unlike in the setters: the
            // default map itself puts the arrow keys on both the d-pad and the left stick.
            s_binds[sec.player][i] = primary;
            s_alt_binds[sec.player][i] = alternative;
        }
    } else if (sec.kind == Section::kGuncon) {
        for (int k = 0; k < kGunconKeys; ++k) {
            if (key != kGunconDefaults[k].key) continue;
            s_guncon[k][0] = primary;
            s_guncon[k][1] = alternative;
        }
    }
}

// Far above what five players' bindings take (a few KB); a longer file is no bindings file, and is
// not read into memory.
constexpr uint64_t kMaxFileBytes = 1u << 20;

void read_ini(const std::string& text) {
    constexpr size_t kLineMax = 255;
    Section sec;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        // Only the first 255 bytes of a line are looked at; the rest is dropped, not taken as a
        // new line, since `pos` moves past the newline found above.
        const std::string t = trim(text.substr(pos, std::min(end - pos, kLineMax)));
        pos = end + 1;
        // Comments must start the line. A '#' after a value becomes part of the key name.
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t[0] == '[') sec = parse_section(t);
        else apply_line(sec, t);
    }
}

constexpr const char* kHeader =
    "# Vessik Keyboard Keybinds (keyboard -> DualShock).\n"
    "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
    "# Each input accepts an optional SECOND binding after a comma - both\n"
    "# assert the input:  cross = X, Mouse1\n"
    "#\n"
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
    "#\n"
    "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
    "\n";

constexpr const char* kGunconHeader =
    "[guncon]\n"
    "# GunCon light gun (a player whose device is \"guncon\"). The pointer\n"
    "# aims. a / b are the gun's side buttons (A left side, B right side).\n"
    "# no_light: held, the gun sees no light (aim off-screen, e.g. reload).\n"
    "# offscreen_shot: held, no light AND trigger (Kelmor walks).\n";

// `width` only pads the key so that the equals signs line up; reading trims it away.
void append_binding(std::string& out, int width, const char* key, int32_t primary, int32_t alternative) {
    char line[160];
    // An unbound alternative is left out altogether, which reads back as 0.
    if (alternative != 0)
        std::snprintf(line, sizeof line, "%-*s = %s, %s\n", width, key, name_of(primary).c_str(),
                      name_of(alternative).c_str());
    else
        std::snprintf(line, sizeof line, "%-*s = %s\n", width, key, name_of(primary).c_str());
    out += line;
}

std::string ini_text() {
    std::string out = kHeader;
    // Writes the players' own tables, so a save during a session does not store the session's
    // codes.
    for (int p = 0; p < kPlayers; ++p) {
        out += "[player" + std::to_string(p + 1) + "]\n";
        for (int i = 0; i < kControls; ++i) append_binding(out, 9, kTable[i].key, s_binds[p][i], s_alt_binds[p][i]);
        out += "\n";
    }
    out += kGunconHeader;
    for (int k = 0; k < kGunconKeys; ++k)
        append_binding(out, 14, kGunconDefaults[k].key, s_guncon[k][0], s_guncon[k][1]);
    out += "\n";
    return out;
}

// write_ini: the whole file in one atomic write. The player keeps this file: a link is written
// where it leads and a file marked read-only is left as it is.
bool write_ini(const std::string& path) {
    const std::string text = ini_text();
    if (!holvan_atomic_file_update(path.c_str(), text.data(), text.size())) {
        // Taken at once, because the printing that follows may change errno.
        const int err = errno;
        std::fprintf(stderr, "vessik: keybinds: could not write %s (%s)\n", path.c_str(), std::strerror(err));
        return false;
    }
    std::printf("[Keybinds] Wrote %s\n", path.c_str());
    return true;
}

}  // namespace

// =================================================================================================
// 5. Interface
// =================================================================================================

extern "C" {

void psx_keybinds_init(const char* path) {
    const std::string ini = derive_ini_path(path);
    // Refused before anything is changed, so a later save still goes to the earlier path.
    if (ini.size() >= PSX_KEYBINDS_PATH_CAPACITY) {
        std::fprintf(stderr, "vessik: keybinds: the path %s is too long; the bindings stay as they are\n",
                     ini.c_str());
        return;
    }
    // Set before reading, so psx_keybinds_save targets this file even when it was missing or
    // unreadable.
    s_ini_path = ini;
    // Only a regular file of a sensible size is read: a pipe would hold the start for ever and a
    // device such as /dev/zero would never end.
    std::string text;
    // Cleared so that a failure which sets no errno is reported as EIO rather than as some older
    // error; a stale ENOENT would lead to writing over an existing file.
    errno = 0;
    if (!platform_file_read_all(platform_path_from_utf8(ini), text, kMaxFileBytes)) {
        const int err = errno ? errno : EIO;
        // Only a missing file is created, from the tables as they stand. After any other error the
        // file may hold the player's bindings, so it is not overwritten.
        if (err == ENOENT) {
            write_ini(ini);
        } else {
            std::fprintf(stderr, "vessik: keybinds: cannot read %s (%s); the bindings stay as they are\n",
                         ini.c_str(), platform_file_read_error_text(err));
        }
        return;
    }
    // Light-gun keys absent from the file return to their defaults, while pad controls absent from
    // it keep their present codes, because the player rows are not reset here.
    default_guncon();
    read_ini(text);
    std::printf("[Keybinds] Loaded %s\n", ini.c_str());
}

// Before psx_keybinds_init has set a path this writes keybinds.ini in the working directory.
int psx_keybinds_save(void) { return write_ini(s_ini_path.empty() ? std::string(kFileName) : s_ini_path) ? 1 : 0; }

void psx_keybinds_set_mouse_source(uint32_t (*buttons)(void)) { s_mouse_source = buttons; }

int psx_keybinds_pad_word(const uint8_t* keys, int player) {
    // -1 cannot be mistaken for a pad word, which lies in 0..0xFFFF.
    if (!keys || !good_player(player)) return -1;
    // Pad bits are active low: nothing held is 0xFFFF, and Cross alone clears 0x4000 to give
    // 0xBFFF. Stick directions have no mask and are left to psx_keybinds_sticks.
    int word = 0xFFFF;
    for (int i = 0; i < kControls; ++i)
        if (kTable[i].mask && control_held(keys, player - 1, i)) word &= ~kTable[i].mask;
    return word;
}

void psx_keybinds_sticks(const uint8_t* keys, int player, uint8_t out[4]) {
    // Axes without a held direction are not written, so the caller must fill `out` with the
    // resting or real stick values first. The order is left x, left y, right x, right y.
    if (!keys || !out || !good_player(player)) return;
    const int p = player - 1;
    struct Direction {
        int control, axis;
        uint8_t value;
    };
    // Right and down are tested after left and up, so they win when both are held.
    static constexpr Direction kDirections[] = {{kLsLeft, 0, 0},  {kLsRight, 0, 255}, {kLsUp, 1, 0},
                                                {kLsDown, 1, 255}, {kRsLeft, 2, 0},   {kRsRight, 2, 255},
                                                {kRsUp, 3, 0},     {kRsDown, 3, 255}};
    for (const Direction& d : kDirections)
        if (control_held(keys, p, d.control)) out[d.axis] = d.value;
}

int psx_keybinds_dpad_active(const uint8_t* keys, int player) {
    if (!keys || !good_player(player)) return 0;
    int held = 0;
    // Rows 0 to 3 are the d-pad. All four are tested even after one is found held, so that each
    // one's suppression can clear.
    for (int i = 0; i < 4; ++i) held |= control_held(keys, player - 1, i) ? 1 : 0;
    return held;
}

int psx_keybinds_guncon_held(const uint8_t* keys, int index) {
    if (!keys || index < 0 || index >= kGunconKeys) return 0;
    // Uses player 1's suppressions whoever holds the gun. Both codes are tested before they are
    // combined, for the same reason as in control_held.
    const bool primary = code_held(keys, 0, s_guncon[index][0]);
    const bool alternative = code_held(keys, 0, s_guncon[index][1]);
    return primary || alternative ? 1 : 0;
}

int psx_keybinds_guncon_get(int index, int alternative) {
    if (index < 0 || index >= kGunconKeys) return 0;
    // Any nonzero `alternative` selects the second code.
    return s_guncon[index][alternative ? 1 : 0];
}

const char* psx_keybinds_guncon_name(int index) {
    return index >= 0 && index < kGunconKeys ? kGunconDefaults[index].key : "";
}

void psx_keybinds_host_keys(const uint8_t* source, uint8_t* destination) {
    if (!destination) return;
    // No key state reads as every key released.
    if (!source) {
        std::memset(destination, 0, kSdlScancodeCount);
        return;
    }
    // Hides player 1's suppressed keys from whoever reads the copy. It only looks at the
    // suppressions and never clears them; mouse codes lie outside this array.
    for (int code = 0; code < kSdlScancodeCount; ++code)
        destination[code] = s_suppressed[0][code] ? 0 : source[code];
}

void psx_keybinds_suppress_control(int player, int code) {
    // Makes a code that is down now count as released until it has been let go, so a press used
    // for something else does not also reach the game.
    if (good_player(player) && code >= 1 && code <= kMaxCode) s_suppressed[player - 1][code] = true;
}

void psx_keybinds_release_control(int player, int code) {
    // Ends a suppression early: a key still down counts as held from the next test.
    if (good_player(player) && code >= 1 && code <= kMaxCode) s_suppressed[player - 1][code] = false;
}

int psx_keybinds_control_suppressed(int player, int code) {
    // Reports the flag as it stands; it may still be set after the key is up if nobody has tested
    // the code since.
    return good_player(player) && code >= 1 && code <= kMaxCode && s_suppressed[player - 1][code] ? 1 : 0;
}

int psx_keybinds_button_count(void) { return kControls; }
const char* psx_keybinds_button_name(int index) { return good_control(index) ? kTable[index].key : ""; }
const char* psx_keybinds_button_label(int index) { return good_control(index) ? kTable[index].label : ""; }
// The live primary table, kControls codes per player with player 1 first, so player 2's row starts
// at index kControls. Alternatives and session codes are not in it.
const int32_t* psx_keybinds_get(void) { return &s_binds[0][0]; }

int psx_keybinds_get_button(int player, int index) {
    return good_player(player) && good_control(index) ? s_binds[player - 1][index] : 0;
}

int psx_keybinds_get_button_alt(int player, int index) {
    // Only reading falls back to player 1; a write for such a player would leave a code on two of
    // player 1's controls, so the setter still ignores it.
    if (!good_control(index)) return 0;
    // For a player out of range this reads player 1's row, where psx_keybinds_get_button answers
    // 0.
    return s_alt_binds[good_player(player) ? player - 1 : 0][index];
}

void psx_keybinds_set_button(int player, int index, int code) {
    if (!good_player(player) || !good_control(index)) return;
    const int p = player - 1;
    // A code moves instead of being shared: it is taken from this player's other controls and from
    // every alternative, this control's own included. Putting S on Cross leaves Circle unbound,
    // and putting Up on Cross clears both the d-pad's and the left stick's up. Code 0 skips this,
    // as unbinding must not touch other controls. Other players and the light gun keep the code.
    if (code != 0) {
        for (int i = 0; i < kControls; ++i) {
            if (i != index && s_binds[p][i] == code) s_binds[p][i] = 0;
            if (s_alt_binds[p][i] == code) s_alt_binds[p][i] = 0;
        }
    }
    s_binds[p][index] = code;
}

void psx_keybinds_set_button_alt(int player, int index, int code) {
    if (!good_player(player) || !good_control(index)) return;
    const int p = player - 1;
    // The mirror of psx_keybinds_set_button: here the control's own primary is cleared when it
    // equals the code, so adding X as Cross's alternative while X is its primary leaves only the
    // alternative.
    if (code != 0) {
        for (int i = 0; i < kControls; ++i) {
            if (s_binds[p][i] == code) s_binds[p][i] = 0;
            if (i != index && s_alt_binds[p][i] == code) s_alt_binds[p][i] = 0;
        }
    }
    s_alt_binds[p][index] = code;
}

void psx_keybinds_reset_player(int player) {
    // Clears the alternatives as well, but leaves session codes, suppressions and the file
    // untouched until a save.
    if (good_player(player)) default_row(player - 1);
}

int psx_keybinds_set_session_player(int player, const int32_t codes[24]) {
    if (!good_player(player) || !codes) return 0;
    // `codes` must hold one entry for each kTable row, in that order; they are copied, so the
    // caller may release its array. The flag is set only after the copy.
    std::memcpy(s_session_binds[player - 1], codes, sizeof s_session_binds[0]);
    s_session_active[player - 1] = true;
    return 1;
}

void psx_keybinds_clear_session_players(void) {
    // The codes stay in memory but are ignored, and the players' own bindings apply again at once.
    for (bool& on : s_session_active) on = false;
}

}  // extern "C"
