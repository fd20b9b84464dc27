// other_binds.cpp — the N64, NES, Genesis and Game Boy binding stores (see other_binds.h).
#include "launcher/binds/other_binds.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/binds/binds_io.h"
#include "launcher/binds/launcher_ini.h"
#include "runtime/platform/sdl_compat.h"

namespace {

using Lines = std::vector<std::string>;

// Keeps the key and pad bindings of four consoles in static tables and mirrors them in each
// console's text file. The ensure helpers fill a console's tables on first use: defaults first,
// then the file's values over them. After that reads come from memory, and a changed path doesn't
// cause a reload unless the init function is called. Setters change memory first and then write to
// the path they are given. The N64 file is rebuilt whole, Genesis and Game Boy files are edited
// line by line, and the NES file goes through launcher_ini_kv_write.
std::string path_or(const char* path, const char* fallback) { return path && *path ? path : fallback; }

// The file's lines (a missing or damaged file gives none); false when it exists but cannot be
// read, so that its other settings are never lost to a rewrite.
bool read_lines(const std::string& path, size_t max_length, Lines& lines, const char* prefix) {
    std::string text;
    const int err = binds_text_file_read(path, text, prefix);
    lines = err == 0 ? binds_split_lines(text, max_length) : Lines{};
    // A missing file counts as success with no lines, so a first save can build it from nothing.
    // With false the loaders keep their defaults and the writers stop before writing.
    return err == 0 || err == ENOENT;
}

void write_lines(const std::string& path, const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    binds_file_write(path, text);  // a failed write keeps the new state in memory, as the callers expect
}

// Returns the size when only blanks remain, which callers have to test before indexing.
size_t skip_blanks(std::string_view s, size_t at = 0) {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
    return at;
}

// Whether the line, after leading blanks and tabs, starts with `key`, optional blanks or tabs and
// '=' (case-sensitive).
bool line_sets(const std::string& line, const std::string& key) {
    // `at` is at most the line's size, which keeps compare from throwing. A line shorter than the
    // key simply compares unequal, so at + key.size() is a valid position afterwards.
    const size_t at = skip_blanks(line);
    if (line.compare(at, key.size(), key) != 0) return false;
    const size_t eq = skip_blanks(line, at + key.size());
    // Requiring '=' right after the key and blanks keeps "key.A" from taking a line for a longer
    // name that begins the same way.
    return eq < line.size() && line[eq] == '=';
}

// Replaces the first line of [begin, end) that sets `key`, or inserts `entry` after the range's
// last non-empty line (at `begin` when all are empty). Returns how many lines were added (0 or 1).
size_t put_line(Lines& lines, size_t begin, size_t end, const std::string& key, const std::string& entry) {
    for (size_t i = begin; i < end; ++i)
        if (line_sets(lines[i], key)) return lines[i] = entry, 0;
    size_t at = begin;
    // Passing over empty lines at the end of the range puts the entry next to the section's other
    // settings and leaves the gap before the next header.
    for (size_t i = begin; i < end; ++i)
        if (!lines[i].empty()) at = i + 1;
    lines.insert(lines.begin() + std::ptrdiff_t(at), entry);
    return 1;
}

// A decimal number at the start of the text (leading digits are enough); false when there is none.
bool leading_int(std::string_view text, int32_t& out) {
    if (text.empty()) return false;
    // strtol needs a terminating NUL, which a string_view into the middle of a line doesn't
    // promise, hence the copy.
    const std::string s(text);
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // No digits were used, so `out` keeps its old value. "12abc" gives 12 and "abc" gives false.
    // strtol also takes leading white space and a sign; callers that don't want those check the
    // first character themselves.
    if (end == s.c_str()) return false;
    out = int32_t(v);
    return true;
}

// ---- N64 ---------------------------------------------------------------------------------------

constexpr int kN64Inputs = 18;
// The position here is the input index of kN64Defaults and s_binds, and the text is what stands in
// the file. Moving an entry without moving its defaults would bind the wrong input.
const char* const kN64InputKey[kN64Inputs] = {"A",          "B",        "Z",         "START",       "DPAD_UP",
                                              "DPAD_DOWN",  "DPAD_LEFT", "DPAD_RIGHT", "L",          "R",
                                              "C_UP",       "C_DOWN",   "C_LEFT",    "C_RIGHT",     "STICK_UP",
                                              "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
const char* const kN64Device[2] = {"kb", "pad"};
// The index is the binding's kind: kind 1 is written "key:27", kind 4 "axis-:3". Entry 0 is an
// empty placeholder for "unbound", and load_file starts its search at 1 so that it can't match.
const char* const kN64KindWord[8] = {"", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// The default values, kind 0 and code -1, stand for an unbound slot.
struct N64Bind {
    int32_t kind = 0;
    int32_t code = -1;
};
// [device][input][slot]
const N64Bind kN64Defaults[2][kN64Inputs][2] = {
    {{{1, 27}, {}}, {{1, 29}, {}}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, {}}, {{1, 81}, {}},
     {{1, 80}, {}}, {{1, 79}, {}}, {{1, 20}, {}}, {{1, 8}, {}}, {{1, 12}, {}}, {{1, 14}, {}}, {{1, 13}, {}},
     {{1, 15}, {}}, {{1, 26}, {}}, {{1, 22}, {}}, {{1, 4}, {}}, {{1, 7}, {}}},
    {{{2, 0}, {}}, {{2, 1}, {}}, {{3, 4}, {3, 5}}, {{2, 6}, {}}, {{2, 11}, {}}, {{2, 12}, {}}, {{2, 13}, {}},
     {{2, 14}, {}}, {{2, 9}, {}}, {{2, 10}, {}}, {{4, 3}, {}}, {{3, 3}, {}}, {{4, 2}, {}}, {{3, 2}, {}},
     {{4, 1}, {}}, {{3, 1}, {}}, {{4, 0}, {}}, {{3, 0}, {}}},
};

// Indexed like kN64Defaults. Before load_file has run, all slots are unbound, not at their
// defaults, so n64_ensure has to come before a read or a save.
N64Bind s_binds[2][kN64Inputs][2];
bool s_init = false;

// Checked at the start of the exported get and set, before the indexes reach s_binds and before a
// file is loaded.
bool n64_in_range(int device, int input, int slot) {
    return device >= 0 && device <= 1 && input >= 0 && input < kN64Inputs && slot >= 0 && slot <= 1;
}

void load_file(const char* path) {
    // Defaults go in first, so a missing file, a missing line or a line skipped below leaves the
    // slot at its default.
    std::memcpy(s_binds, kN64Defaults, sizeof s_binds);
    Lines lines;
    if (!read_lines(path_or(path, "input.cfg"), 255, lines, "[launcher]")) return;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        // Blanks around '=' are not removed: "kb.A.0 = key:4" is skipped, because " key" is no
        // kind word. save_file writes without them.
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // The key splits at its first and last dot. In "kb.DPAD_UP.1" these are at 2 and 10,
        // giving "kb", seven characters of input name and the slot "1". A key with fewer than two
        // dots is ignored.
        const size_t first = key.find('.'), last = key.rfind('.');
        if (first == std::string::npos || first == last) continue;
        const std::string device = key.substr(0, first), input = key.substr(first + 1, last - first - 1);
        int d = -1, in = -1;
        int32_t slot = -1;
        for (int i = 0; i < 2; ++i)
            if (device == kN64Device[i]) d = i;
        for (int i = 0; i < kN64Inputs; ++i)
            if (input == kN64InputKey[i]) in = i;
        // The digit test refuses forms leading_int would accept, such as " 1" or "+1". It comes
        // last because leading_int has then made sure that a character follows the dot.
        if (d < 0 || in < 0 || !leading_int(std::string_view(key).substr(last + 1), slot) || slot < 0 || slot > 1 ||
            !std::isdigit(static_cast<unsigned char>(key[last + 1])))
            continue;
        N64Bind bind;
        // "none" keeps the fresh N64Bind and so unbinds the slot on purpose, whereas a damaged
        // value skips the line and leaves the slot unchanged.
        if (value != "none") {
            const size_t colon = value.find(':');
            if (colon == std::string::npos) continue;
            bind.kind = 0;
            // The word has to fill the whole part before the colon. "axis-:3" has its colon at 5
            // and gives kind 4, code 3; an unknown word leaves kind 0, and the line is dropped
            // below.
            for (int k = 1; k < 8; ++k)
                if (value.compare(0, colon, kN64KindWord[k]) == 0 && std::strlen(kN64KindWord[k]) == colon) bind.kind = k;
            const std::string_view digits = std::string_view(value).substr(colon + 1);
            if (bind.kind == 0 || digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '-') ||
                !leading_int(digits, bind.code))
                continue;
        }
        // Lines take effect in file order. With only "kb.Z.0=key:29" in the file, slot 1 of Z ends
        // up unbound and not at its default 44; a slot-1 line placed above the slot-0 line would
        // be wiped.
        s_binds[d][in][slot] = bind;
        // A slot-0 line empties slot 1, which the file lists after it.
        if (slot == 0) s_binds[d][in][1] = N64Bind{};
    }
}

// The file is made from s_binds alone, so comments or other lines someone added to it don't
// survive a save.
void save_file(const char* path) {
    std::string text =
        "# BrenmarkHolvan input bindings - managed by the launcher's\n"
        "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
        "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
        "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    for (int d = 0; d < 2; ++d)
        for (int in = 0; in < kN64Inputs; ++in)
            for (int slot = 0; slot < 2; ++slot) {
                const N64Bind& b = s_binds[d][in][slot];
                if (b.kind == 0) continue;  // loading gives the slot its default again
                // A kind outside 1 to 7 has no word in the table and is written as "none", which
                // loads as unbound.
                const std::string field =
                    b.kind >= 1 && b.kind <= 7 ? std::string(kN64KindWord[b.kind]) + ":" + std::to_string(b.code) : "none";
                text += std::string(kN64Device[d]) + "." + kN64InputKey[in] + "." + std::to_string(slot) + "=" + field + "\n";
            }
    binds_file_write(path_or(path, "input.cfg"), text);
}

// Loads once. Later calls don't look at the path, so another file is read only through
// hvui_n64_binds_init.
void n64_ensure(const char* path) {
    if (!s_init) hvui_n64_binds_init(path);
}

// ---- NES ---------------------------------------------------------------------------------------

constexpr int kNesPlayers = 4, kNesRows = 8, kNesCamera = 12;
// The row order shared by s_nes_binds and both default tables. kRunnerOrder changes the order of
// lines in a new file, not the row numbers.
const char* const kNesKbKeyName[kNesRows] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// SDL scancodes, since nes_key_name looks them up as such: 40 for start is the code the alias
// table calls "return".
const int32_t kNesDefaultsP1[kNesRows] = {82, 81, 80, 79, 29, 27, 40, 49};
const int32_t kNesDefaultsP2[kNesRows] = {26, 22, 4, 7, 14, 15, 49, 229};
const char* const kNesCameraKeyName[kNesCamera] = {"look_up",   "look_down",  "look_left",      "look_right",
                                                   "roll_left", "roll_right", "zoom_in",        "zoom_out",
                                                   "sprite_smaller", "sprite_larger", "reset", "toggle"};
const int32_t kNesCameraDefaults[kNesCamera] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
const int kRunnerOrder[kNesRows] = {4, 5, 7, 6, 0, 1, 2, 3};  // a, b, select, start, up, down, left, right

int32_t s_nes_binds[kNesPlayers][kNesRows];
int32_t s_nes_camera_binds[kNesCamera];
// Marks the camera keys the file names, so that hvui_nes_binds_init adds just the ones it lacks.
bool s_nes_camera_seen[kNesCamera];
int32_t s_nes_zapper_mouse = 1, s_nes_zapper_crosshair = 1;
bool s_nes_binds_init = false;

// Key 0 and keys without a name are written as "None". Reading that back gives 0, so an unbound
// row stays unbound after a restart.
std::string nes_key_name(int32_t key) {
    const char* name = key ? sdl_scancode_name(key) : nullptr;
    return name && *name ? name : "None";
}

int32_t nes_kb_name_to_scancode(const std::string& name) {
    if (name.empty()) return 0;
    // SDL's own key names go first. A name with an embedded NUL skips that step, because c_str()
    // would show SDL the part before it and could match the wrong key.
    if (name.find('\0') == std::string::npos)
        if (const int code = sdl_scancode_from_name(name.c_str()); code > 0) return code;
    static const struct {
        const char* alias;
        int32_t code;
    } kAliases[] = {{"enter", 40},  {"return", 40},    {"tab", 43},     {"space", 44},   {"lshift", 225},
                    {"rshift", 229}, {"lctrl", 224},    {"rctrl", 228},  {"backslash", 49}, {"escape", 41},
                    {"esc", 41},     {"backspace", 42}};
    // Short spellings SDL doesn't use, compared in lower case: "LShift" gives 225. A name found in
    // neither place gives 0, the unbound key.
    const std::string low = binds_lower(std::string_view(name).substr(0, 31));
    for (const auto& a : kAliases)
        if (low == a.alias) return a.code;
    return 0;
}

void nes_kb_load_ini(const std::string& text) {
    // Lines before the first known header, or under a header not known here such as [gamepad1],
    // are passed over while the section is kNone.
    enum { kNone, kPlayer, kZapper, kCamera } section = kNone;
    int player = 0;
    for (std::string line : binds_split_lines(text, 255)) {
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        line.erase(0, skip_blanks(line));
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            // Reset before the names are compared, so an unknown header ends the section before
            // it. The names are case-sensitive, unlike the keys below them, which are lowered
            // first.
            section = kNone;
            for (int p = 0; p < kNesPlayers; ++p)
                if (name == "player" + std::to_string(p + 1)) section = kPlayer, player = p;
            if (name == "zapper") section = kZapper;
            if (name == "camera") section = kCamera;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || section == kNone) continue;
        const std::string key = binds_lower(binds_trim(std::string_view(line).substr(0, eq)));
        // Text after a '#' is not cut off, so a remark behind a key name becomes part of the name
        // and the lookup no longer finds the key.
        const std::string value = binds_trim(std::string_view(line).substr(eq + 1));
        if (section == kPlayer) {
            for (int r = 0; r < kNesRows; ++r)
                if (key == kNesKbKeyName[r]) s_nes_binds[player][r] = nes_kb_name_to_scancode(value);
        } else if (section == kZapper) {
            const std::string v = binds_lower(value);
            // "true", "1" and "yes" in any case switch the option on; any other value, an empty
            // one included, switches it off.
            const int32_t on = v == "true" || v == "1" || v == "yes";
            if (key == "mouse") s_nes_zapper_mouse = on;
            if (key == "crosshair") s_nes_zapper_crosshair = on;
        } else {
            for (int c = 0; c < kNesCamera; ++c)
                if (key == kNesCameraKeyName[c]) {
                    s_nes_camera_binds[c] = nes_kb_name_to_scancode(value);
                    // Set even when the value is "None", so a camera key the user has unbound
                    // isn't treated as missing and written again.
                    s_nes_camera_seen[c] = true;
                }
        }
    }
}

// Builds the text from the current tables, which hold the defaults at this point because the file
// was missing. The key names come from nes_key_name, so nes_kb_load_ini can read them back.
std::string nes_default_file() {
    std::string t =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
    // Sections for the first two players, the ones with default keys. Those of players 3 and 4
    // appear when one of their keys is written.
    for (int p = 0; p < 2; ++p) {
        t += "[player" + std::to_string(p + 1) + "]\n";
        for (int r : kRunnerOrder) t += std::string(kNesKbKeyName[r]) + " = " + nes_key_name(s_nes_binds[p][r]) + "\n";
        t += "\n";
    }
    t += "[zapper]\n"
         "# Mouse as the Zapper light gun (default on for Zapper games):\n"
         "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    t += std::string("mouse = ") + (s_nes_zapper_mouse ? "true" : "false") + "\n";
    t += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    t += std::string("crosshair = ") + (s_nes_zapper_crosshair ? "true" : "false") + "\n\n";
    t += "[camera]\n# Optional Dazur/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int c = 0; c < kNesCamera; ++c)
        t += std::string(kNesCameraKeyName[c]) + " = " + nes_key_name(s_nes_camera_binds[c]) + "\n";
    t += "\n"
         "# Gamepad bindings (SDL game-controller button names).\n"
         "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
         "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
         "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
         "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
         "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
    // Fixed text, not taken from a table; nes_kb_load_ini skips these sections when it reads the
    // file back.
    for (int p = 1; p <= 2; ++p)
        t += "[gamepad" + std::to_string(p) +
             "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
             "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    return t;
}

// The flag is set even when init got a null path, so the defaults then stay until init is called
// again.
void nes_ensure(const char* path) {
    if (!s_nes_binds_init) hvui_nes_binds_init(path);
}

// Writes one key and leaves the rest of the file to launcher_ini_kv_edit. The result is not used:
// if the write fails, the new key still holds in memory.
void nes_write_player(const char* path, int player, int row) {
    launcher_ini_kv_write(path, ("player" + std::to_string(player + 1)).c_str(), kNesKbKeyName[row],
                          nes_key_name(s_nes_binds[player][row]).c_str());
}

// ---- Genesis -----------------------------------------------------------------------------------

constexpr int kGenPlayers = 6, kGenRows = 12;
// Row names as they follow "key." and "pad." in the file; the three tables below use the same
// order.
const char* const kGenKeyName[kGenRows] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
const int32_t kGenDefaultKeyP1[kGenRows] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
const int32_t kGenDefaultKeyP2[kGenRows] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
// Pad button numbers. All players share them, while the default keys differ by player.
const int32_t kGenDefaultPad[kGenRows] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};  // all buttons

// Kind 0 is unbound, 1 a button and 2 an axis. `value` is the direction of an axis, -1 or 1, and 0
// for a button.
struct GenPad {
    int32_t kind = 0, code = 0, value = 0;
};
int32_t s_key[kGenPlayers][kGenRows];
GenPad s_pad[kGenPlayers][kGenRows];
bool s_gen_init = false;

// Players 3 to 6 get key 0 in each row but the full set of pad buttons, since
// hvui_genesis_binds_default_key knows two players.
void gen_defaults(int player) {
    for (int r = 0; r < kGenRows; ++r) {
        s_key[player][r] = hvui_genesis_binds_default_key(player, r);
        s_pad[player][r] = GenPad{1, kGenDefaultPad[r], 0};
    }
}

void gen_load_ini(const char* path) {
    Lines lines;
    // Returning here leaves what gen_defaults has put in the tables, so its caller has to run that
    // first.
    if (!path || !read_lines(path, 511, lines, "[launcher]")) return;
    // -1 means "not in a player section". Lines of other sections are skipped this way, and the
    // tables are not indexed until a known header is met.
    int player = -1;
    for (std::string line : lines) {
        line.erase(0, skip_blanks(line));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
        if (!line.empty() && line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos) continue;  // keeps the current section
            const std::string name = line.substr(1, close - 1);
            player = -1;
            for (int p = 0; p < kGenPlayers; ++p)
                if (name == "input.p" + std::to_string(p + 1)) player = p;
            continue;
        }
        if (player < 0 || line.empty() || line[0] == '#' || line[0] == ';') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto cut = [](std::string_view s) {
            const size_t b = skip_blanks(s);
            size_t e = s.size();
            while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
            return std::string(s.substr(b, e - b));
        };
        const std::string key = cut(std::string_view(line).substr(0, eq)), value = cut(std::string_view(line).substr(eq + 1));
        for (int r = 0; r < kGenRows; ++r) {
            if (key == std::string("key.") + kGenKeyName[r]) {
                int32_t v = 0;
                // A key line without a number unbinds the key; it doesn't bring back the default.
                s_key[player][r] = leading_int(value, v) ? v : 0;
            } else if (key == std::string("pad.") + kGenKeyName[r]) {
                // Starts unbound, so "none" and a value of unknown form both clear the binding.
                GenPad pad;
                int32_t code = 0;
                if (value.rfind("button:", 0) == 0 && leading_int(std::string_view(value).substr(7), code)) {
                    pad = GenPad{1, code, 0};
                } else if (value.rfind("axis:", 0) == 0 && leading_int(std::string_view(value).substr(5), code)) {
                    // The direction follows the last colon: in "axis:3:-" that is at 6 and the '-'
                    // at 7 gives -1. In "axis:3" the last colon is the first one, the character
                    // after it is '3', and the direction becomes 1.
                    const size_t colon = value.rfind(':');
                    pad = GenPad{2, code, colon + 1 < value.size() && value[colon + 1] == '-' ? -1 : 1};
                }
                s_pad[player][r] = pad;
            }
        }
    }
}

void gen_write_player(const char* path, int player) {
    if (!path) return;
    Lines lines;
    // Stops when the file exists but can't be read; writing the empty list would lose its other
    // sections.
    if (!read_lines(path, 511, lines, "[launcher]")) return;
    Lines rows;
    // All 24 rows of the player are written, not just the changed one, so the player's tables must
    // be loaded before this is called.
    for (int r = 0; r < kGenRows; ++r) rows.push_back(std::string("key.") + kGenKeyName[r] + " = " + std::to_string(s_key[player][r]));
    for (int r = 0; r < kGenRows; ++r) {
        const GenPad& p = s_pad[player][r];
        const std::string v = p.kind == 1   ? "button:" + std::to_string(p.code)
                              : p.kind == 2 ? "axis:" + std::to_string(p.code) + ":" + (p.value < 0 ? "-" : "+")
                                            : "none";
        rows.push_back(std::string("pad.") + kGenKeyName[r] + " = " + v);
    }
    const std::string header = "[input.p" + std::to_string(player + 1) + "]";
    size_t begin = 0;
    bool found = false;
    // The header's closing bracket is part of the comparison, so the match is on the full name.
    // Leading blanks are allowed, and text after the bracket doesn't matter.
    for (size_t i = 0; i < lines.size() && !found; ++i)
        if (lines[i].compare(skip_blanks(lines[i]), header.size(), header) == 0) begin = i + 1, found = true;
    if (!found) {
        // Puts an empty line before the new section, unless the file is empty or already ends with
        // one.
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        lines.insert(lines.end(), rows.begin(), rows.end());
    } else {
        size_t end = begin;
        while (end < lines.size() && (lines[end].empty() || lines[end][0] != '[')) ++end;
        // The key is the row up to its first blank: "key.Up = 82" gives "key.Up". `end` has to
        // grow by each inserted line, or the next search would miss the section's last line and
        // later rows would land in the wrong order.
        for (const std::string& row : rows) end += put_line(lines, begin, end, row.substr(0, row.find(' ')), row);
    }
    write_lines(path, lines);
}

void gen_ensure(const char* path) {
    if (!s_gen_init) hvui_genesis_binds_init(path);
}

// ---- Game Boy ----------------------------------------------------------------------------------

constexpr int kGbRows = 8;
const char* const kGbActionName[kGbRows] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Two keys per row, where 0 is an empty slot, as in the second one of "start". No key occurs
// twice, so the table can be copied in without gb_remove_duplicates.
const int32_t kGbDefaults[kGbRows][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};

int32_t s_gb_binds[kGbRows][2];
bool s_gb_binds_init = false;

// Row 4 and slot 1 give "keyboard.a.1". Loading and writing both use this, which keeps the two
// spellings the same.
std::string gb_key(int row, int slot) { return std::string("keyboard.") + kGbActionName[row] + "." + std::to_string(slot); }

// The file is read without sections: a header line has no '=' as a rule and matches no key name.
void gb_load_prefs(const char* path) {
    Lines lines;
    if (!read_lines(path, 255, lines, "[launcher]")) return;
    for (std::string line : lines) {
        line.erase(0, skip_blanks(line));
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
        std::string value = line.substr(skip_blanks(line, eq + 1));
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
        for (int r = 0; r < kGbRows; ++r)
            for (int slot = 0; slot < 2; ++slot) {
                if (key != gb_key(r, slot)) continue;
                int32_t code = 0;
                // "key:29" stores 29 and "none" stores 0. Other values leave the slot as it was,
                // which on loading is its default.
                if (value.rfind("key:", 0) == 0 && leading_int(std::string_view(value).substr(4), code))
                    s_gb_binds[r][slot] = code;
                else if (value == "none")
                    s_gb_binds[r][slot] = 0;
            }
    }
}

// No key in two places: the keeper is a place whose key is not its default, then slot 0, then the
// lower row.
void gb_remove_duplicates() {
    // Visits each filled slot, picks one keeper among the places with the same key and empties the
    // others. An emptied slot is passed over when its turn comes.
    for (int r = 0; r < kGbRows; ++r)
        for (int slot = 0; slot < 2; ++slot) {
            const int32_t key = s_gb_binds[r][slot];
            if (!key) continue;
            int best_r = -1, best_s = -1;
            auto better = [&](int r2, int s2) {
                if (best_r < 0) return true;
                // A key that differs from its default must come from the user's file, so it beats
                // a default. If the file gives "a" the key 82, that slot keeps it and "up", whose
                // default is 82, becomes empty.
                const bool custom = s_gb_binds[r2][s2] != kGbDefaults[r2][s2];
                const bool best_custom = s_gb_binds[best_r][best_s] != kGbDefaults[best_r][best_s];
                if (custom != best_custom) return custom;
                // Decides when both places are custom or both are defaults: key 20 in slot 1 of
                // "left" and slot 0 of "b" stays with "b".
                if (s2 != best_s) return s2 < best_s;
                return r2 < best_r;
            };
            for (int r2 = 0; r2 < kGbRows; ++r2)
                for (int s2 = 0; s2 < 2; ++s2)
                    if (s_gb_binds[r2][s2] == key && better(r2, s2)) best_r = r2, best_s = s2;
            for (int r2 = 0; r2 < kGbRows; ++r2)
                for (int s2 = 0; s2 < 2; ++s2)
                    if (s_gb_binds[r2][s2] == key && (r2 != best_r || s2 != best_s)) s_gb_binds[r2][s2] = 0;
        }
}

void gb_write_prefs(const char* path) {
    Lines lines;
    // An unreadable file is left as it is, since a rewrite would hold nothing but the key lines.
    if (!read_lines(path, 0, lines, "[launcher]")) return;
    for (int r = 0; r < kGbRows; ++r)
        for (int slot = 0; slot < 2; ++slot) {
            const std::string key = gb_key(r, slot);
            const std::string entry = key + "=" + (s_gb_binds[r][slot] ? "key:" + std::to_string(s_gb_binds[r][slot]) : "none");
            bool done = false;
            // Replaces the line where it stands, so the file's other settings, comments and order
            // are kept. Keys not yet present go to the end.
            for (std::string& line : lines)
                if (!done && line_sets(line, key)) line = entry, done = true;
            if (!done) lines.push_back(entry);
        }
    write_lines(path, lines);
}

void gb_ensure(const char* path) {
    if (!s_gb_binds_init) hvui_gb_binds_init(path);
}

}  // namespace

extern "C" {

// ---- N64 ---------------------------------------------------------------------------------------

void hvui_n64_binds_init(const char* path) {
    // Each call starts over from defaults and file, so this is also the way to reload or to switch
    // to another path.
    load_file(path);
    s_init = true;
}

void hvui_n64_binds_get(const char* path, int device, int input, int slot, int32_t* kind, int32_t* code) {
    // Set before the range check, so a bad index reads as an unbound slot and the caller never
    // sees old values.
    if (kind) *kind = 0;
    if (code) *code = -1;
    if (!n64_in_range(device, input, slot)) return;
    n64_ensure(path);
    if (kind) *kind = s_binds[device][input][slot].kind;
    if (code) *code = s_binds[device][input][slot].code;
}

void hvui_n64_binds_set(const char* path, int device, int input, int slot, int32_t kind, int32_t code) {
    if (!n64_in_range(device, input, slot)) return;
    // Must come before the change. save_file writes the whole table, so saving one that was never
    // loaded would drop the file's other bindings, and a later load would undo the new one.
    n64_ensure(path);
    s_binds[device][input][slot] = N64Bind{kind, code};
    save_file(path);
}

void hvui_n64_binds_default(int device, int input, int slot, int32_t* kind, int32_t* code) {
    // Reads the constant table, so it needs no path and loads no file. An index out of range gives
    // kind 0 and code -1.
    const N64Bind b = n64_in_range(device, input, slot) ? kN64Defaults[device][input][slot] : N64Bind{};
    if (kind) *kind = b.kind;
    if (code) *code = b.code;
}

void hvui_n64_binds_reset_device(const char* path, int device) {
    if (device < 0 || device > 1) return;
    n64_ensure(path);
    // Resets one device in memory; the save writes both, so the other one's bindings are kept in
    // the file.
    std::memcpy(s_binds[device], kN64Defaults[device], sizeof s_binds[device]);
    save_file(path);
}

void hvui_n64_binds_label(int32_t kind, int32_t code, char* out, size_t size) {
    if (!out || size == 0) return;
    static const char* const kButtons[] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",     "Start",     "L3",
                                           "R3", "LB", "RB",       "D-Pad Up",   "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static const char* const kPlus[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    static const char* const kMinus[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    std::string text;
    // A code outside a name table gets a general word, so it can't index past the end. Axes 4 and
    // 5 read LT and RT in both directions.
    switch (kind) {
    case 1: {
        const char* name = sdl_scancode_name(code);
        // A scancode without a name still gets a distinct text, such as "Key 27" for code 27.
        text = name && *name ? name : "Key " + std::to_string(code);
        break;
    }
    case 2: text = code >= 0 && code < 15 ? kButtons[code] : "Button"; break;
    case 3: text = code >= 0 && code < 6 ? kPlus[code] : "Axis+"; break;
    case 4: text = code >= 0 && code < 6 ? kMinus[code] : "Axis-"; break;
    case 5: text = "Btn " + std::to_string(code); break;
    case 6: text = "Axis " + std::to_string(code) + "+"; break;
    case 7: text = "Axis " + std::to_string(code) + "-"; break;
    default: text = "\xE2\x80\x94"; break;  // an em dash
    }
    binds_copy(out, size, text);
}

// ---- NES ---------------------------------------------------------------------------------------

void hvui_nes_binds_init(const char* path) {
    // Defaults come before the file, so rows the file doesn't mention keep a defined value.
    // Players 3 and 4 start with key 0.
    for (int p = 0; p < kNesPlayers; ++p)
        for (int r = 0; r < kNesRows; ++r) s_nes_binds[p][r] = hvui_nes_binds_default(p, r);
    std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof s_nes_camera_binds);
    std::memset(s_nes_camera_seen, 0, sizeof s_nes_camera_seen);
    s_nes_zapper_mouse = s_nes_zapper_crosshair = 1;
    // Set before the path is looked at, so a null path also counts as initialised and leaves the
    // defaults in use.
    s_nes_binds_init = true;
    if (!path) return;
    std::string text;
    const int err = binds_text_file_read(path, text, "[launcher]");
    if (err == 0) {
        nes_kb_load_ini(text);
        // Older files gain the camera keys.
        for (int c = 0; c < kNesCamera; ++c)
            if (!s_nes_camera_seen[c])
                launcher_ini_kv_write(path, "camera", kNesCameraKeyName[c], nes_key_name(s_nes_camera_binds[c]).c_str());
    } else if (err == ENOENT) {
        binds_file_write(path, nes_default_file());
    }
}

int32_t hvui_nes_binds_get(const char* path, int player, int row) {
    if (player < 0 || player >= kNesPlayers || row < 0 || row >= kNesRows) return 0;
    nes_ensure(path);
    return s_nes_binds[player][row];
}

void hvui_nes_binds_set(const char* path, int player, int row, int32_t key) {
    if (player < 0 || player >= kNesPlayers || row < 0 || row >= kNesRows) return;
    // Loading has to come first: a load after the change would put the file's old key back.
    nes_ensure(path);
    s_nes_binds[player][row] = key;
    nes_write_player(path, player, row);
}

int32_t hvui_nes_binds_default(int player, int row) {
    if (row < 0 || row >= kNesRows) return 0;
    // Players other than 0 and 1 have no default keys and give 0, which is written as "None".
    return player == 0 ? kNesDefaultsP1[row] : player == 1 ? kNesDefaultsP2[row] : 0;
}

void hvui_nes_binds_reset(const char* path, int player) {
    if (player < 0 || player >= kNesPlayers) return;
    nes_ensure(path);
    // Covers the eight buttons of this player; the zapper and camera settings are not touched.
    for (int r = 0; r < kNesRows; ++r) s_nes_binds[player][r] = hvui_nes_binds_default(player, r);
    for (int r = 0; r < kNesRows; ++r) nes_write_player(path, player, r);
}

void hvui_nes_zapper_get(const char* path, int32_t* mouse, int32_t* crosshair) {
    nes_ensure(path);
    if (mouse) *mouse = s_nes_zapper_mouse;
    if (crosshair) *crosshair = s_nes_zapper_crosshair;
}

void hvui_nes_zapper_set(const char* path, int32_t mouse, int32_t crosshair) {
    // Any non-zero value is stored as 1, the same form loading produces, and written as "true".
    s_nes_zapper_mouse = mouse ? 1 : 0;
    s_nes_zapper_crosshair = crosshair ? 1 : 0;
    launcher_ini_kv_write(path, "zapper", "mouse", s_nes_zapper_mouse ? "true" : "false");
    launcher_ini_kv_write(path, "zapper", "crosshair", s_nes_zapper_crosshair ? "true" : "false");
}

int32_t hvui_nes_camera_bind_get(const char* path, int index) {
    if (index < 0 || index >= kNesCamera) return 0;
    nes_ensure(path);
    return s_nes_camera_binds[index];
}

void hvui_nes_camera_bind_set(const char* path, int index, int32_t key) {
    if (index < 0 || index >= kNesCamera) return;
    nes_ensure(path);
    s_nes_camera_binds[index] = key;
    // Takes the same path as the player keys, so a key of 0 appears as "None" in the file.
    launcher_ini_kv_write(path, "camera", kNesCameraKeyName[index], nes_key_name(key).c_str());
}

void hvui_nes_camera_bind_reset(const char* path) {
    nes_ensure(path);
    // Puts back all twelve defaults in memory before the first write, then writes them one key at
    // a time.
    std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof s_nes_camera_binds);
    for (int c = 0; c < kNesCamera; ++c)
        launcher_ini_kv_write(path, "camera", kNesCameraKeyName[c], nes_key_name(s_nes_camera_binds[c]).c_str());
}

// ---- Genesis -----------------------------------------------------------------------------------

void hvui_genesis_binds_init(const char* path) {
    // Has to precede gen_load_ini, which only overwrites the rows the file names and returns early
    // when there is no path.
    for (int p = 0; p < kGenPlayers; ++p) gen_defaults(p);
    gen_load_ini(path);
    s_gen_init = true;
}

int32_t hvui_genesis_binds_get_key(const char* path, int player, int row) {
    if (player < 0 || player >= kGenPlayers || row < 0 || row >= kGenRows) return 0;
    gen_ensure(path);
    return s_key[player][row];
}

void hvui_genesis_binds_get_pad(const char* path, int player, int row, int32_t* kind, int32_t* code, int32_t* value) {
    // Starts as an unbound pad, so an index out of range gives zeros and doesn't load the file.
    GenPad pad;
    if (player >= 0 && player < kGenPlayers && row >= 0 && row < kGenRows) {
        gen_ensure(path);
        pad = s_pad[player][row];
    }
    if (kind) *kind = pad.kind;
    if (code) *code = pad.code;
    if (value) *value = pad.value;
}

void hvui_genesis_binds_set_key(const char* path, int player, int row, int32_t key) {
    if (player < 0 || player >= kGenPlayers || row < 0 || row >= kGenRows) return;
    // gen_write_player writes the player's whole section, so the other rows must hold the file's
    // values by now; otherwise they would be written as 0 and "none".
    gen_ensure(path);
    s_key[player][row] = key;
    gen_write_player(path, player);
}

void hvui_genesis_binds_set_pad(const char* path, int player, int row, int32_t kind, int32_t code, int32_t direction) {
    if (player < 0 || player >= kGenPlayers || row < 0 || row >= kGenRows) return;
    gen_ensure(path);
    // The direction is kept for axes only and reduced to its sign: -5 gives -1, while 0 and 3 give
    // 1. Buttons store 0.
    s_pad[player][row] = GenPad{kind, code, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
    gen_write_player(path, player);
}

int32_t hvui_genesis_binds_default_key(int player, int row) {
    if (row < 0 || row >= kGenRows) return 0;
    return player == 0 ? kGenDefaultKeyP1[row] : player == 1 ? kGenDefaultKeyP2[row] : 0;
}

void hvui_genesis_binds_reset(const char* path, int player) {
    if (player < 0 || player >= kGenPlayers) return;
    gen_ensure(path);
    // Restores keys and pad buttons together for this one player, then writes the section once.
    gen_defaults(player);
    gen_write_player(path, player);
}

// ---- Game Boy ----------------------------------------------------------------------------------

void hvui_gb_binds_init(const char* path) {
    std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
    if (path) gb_load_prefs(path);
    // Runs after loading because a key from the file may equal another row's default. The result
    // stays in memory; the file takes it over at the next write.
    gb_remove_duplicates();
    s_gb_binds_init = true;
}

int32_t hvui_gb_binds_get_slot(const char* path, int row, int slot) {
    if (row < 0 || row >= kGbRows || slot < 0 || slot > 1) return 0;
    gb_ensure(path);
    return s_gb_binds[row][slot];
}

int32_t hvui_gb_binds_get(const char* path, int row) { return hvui_gb_binds_get_slot(path, row, 0); }

void hvui_gb_binds_set_slot(const char* path, int row, int slot, int32_t key) {
    // Keys must lie in 0 to 511; anything else is ignored and neither memory nor file changes.
    if (row < 0 || row >= kGbRows || slot < 0 || slot > 1 || key < 0 || key >= 512) return;
    gb_ensure(path);
    // Takes the key away from its former place before it is stored, which keeps each key in one
    // place without calling gb_remove_duplicates. Key 0 skips this, since it means "empty" and may
    // occur in many slots.
    if (key)
        for (auto& places : s_gb_binds)
            for (int32_t& place : places)
                if (place == key) place = 0;
    s_gb_binds[row][slot] = key;
    if (path) gb_write_prefs(path);
}

void hvui_gb_binds_set(const char* path, int row, int32_t key) { hvui_gb_binds_set_slot(path, row, 0, key); }

int32_t hvui_gb_binds_default(int row, int slot) {
    // Unlike the get functions this needs no path, as it reads the constant table.
    return row >= 0 && row < kGbRows && slot >= 0 && slot <= 1 ? kGbDefaults[row][slot] : 0;
}

void hvui_gb_binds_reset(const char* path) {
    gb_ensure(path);
    // Overwrites both slots of each row, so no key from before the reset can clash with a default.
    std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
    if (path) gb_write_prefs(path);
}

}  // extern "C"
