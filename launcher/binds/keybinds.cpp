// keybinds.cpp — the per-player keyboard keys of the other systems (see keybinds.h).
#include "launcher/binds/keybinds.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/binds_io.h"

namespace {

// Holds the players' keys in one process-wide table, s_store, and moves them between memory and an
// INI file. An init call chooses the path and hands over to read_file, which parses sections into
// the table, or writes a new file from the table when none exists. The setters and the reset touch
// memory alone, so a caller must call the save to keep a change; it rebuilds the complete text
// through file_text. The pad reader combines the same table with a key-state array to give one
// player's pad word.
constexpr int kPlayers = 8;
constexpr int kButtons = 16;
constexpr size_t kLongestPath = 4095;

const char* const kButtonName[kButtons] = {"a",    "b",    "x",  "y",     "l",  "r",  "start", "select",
                                           "up",   "down", "left", "right", "l2", "r2", "l3",    "r3"};
// Players 1 and 2 share these; players 3..8 have none.
const int32_t kDefaultKeys[kButtons] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};
// The pad-word bit of each button (l2, r2, l3 and r3 are not reported).
const uint32_t kPadBit[kButtons] = {0x008, 0x800, 0x004, 0x400, 0x002, 0x001, 0x100, 0x200,
                                    0x080, 0x040, 0x020, 0x010, 0, 0, 0, 0};

const char* const kHeader =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

struct Store {
    int32_t binds[kPlayers][kButtons];
    // Set by read_file and used by file_text, so that a section for players 3 to 8 survives a save
    // even when its keys are all 0. Player 3 is bit 2, value 4.
    uint32_t extra_named = 0;  // players 3..8 (bit = player index) that had a section when last read
    std::string path = "keybinds.ini";
    // False only after holvanui_keybinds_init_path refused a path; the save then returns at once,
    // and the next accepted init sets it again.
    bool path_valid = true;
    Store() {
        for (int p = 0; p < kPlayers; ++p)
            for (int b = 0; b < kButtons; ++b) binds[p][b] = p < 2 ? kDefaultKeys[b] : 0;
    }
};
Store s_store;

// Maps 1..8 to 0..7. Numbers outside that range, such as 0 or 9, give index 0, so the result is
// always a valid table row.
int player_index(int player) { return player >= 1 && player <= kPlayers ? player - 1 : 0; }

// Builds the text from the table alone: comments or unknown lines that a user added to the file
// are not carried over by a save.
std::string file_text() {
    std::string text = kHeader;
    for (int p = 0; p < kPlayers; ++p) {
        // The shift binds tighter than the &, so this tests bit p. Players 1 and 2 are written
        // regardless; the others need a section in the last read file or at least one nonzero key.
        bool keep = p < 2 || (s_store.extra_named >> p & 1u);
        for (int b = 0; b < kButtons && !keep; ++b) keep = s_store.binds[p][b] != 0;
        if (!keep) continue;
        text += "[player" + std::to_string(p + 1) + "]\n";
        for (int b = 0; b < kButtons; ++b) {
            char line[64];
            std::snprintf(line, sizeof line, "%-7s = %s\n", kButtonName[b], binds_key_name(s_store.binds[p][b], true).c_str());
            text += line;
        }
        text += "\n";
    }
    return text;
}

// The player of a trimmed header line: exactly "[player1]" .. "[player8]", or -1.
int header_player(const std::string& line) {
    // The substring starts after the '[', hence close - 1: "[player3]" has its bracket at 8, gives
    // the seven characters "player3" and returns 2. Without a closing bracket the rest of the line
    // is the name. The caller has checked that the line starts with '['.
    const size_t close = line.find(']');
    const std::string name = binds_trim(std::string_view(line).substr(1, close == std::string::npos ? std::string::npos : close - 1));
    if (name.size() != 7 || name.compare(0, 6, "player") != 0 || name[6] < '1' || name[6] > '8') return -1;
    return name[6] - '1';
}

// Overwrites just the buttons the file names; the others keep the value they already have in
// memory. When a button appears twice in a section, the last line wins.
void read_file() {
    s_store.extra_named = 0;
    std::string text;
    if (const int err = binds_text_file_read(s_store.path, text, "[Keybinds]"); err != 0) {
        // A missing file is made from the current keys; one that exists but cannot be read is
        // never replaced.
        if (err == ENOENT) holvanui_keybinds_save();
        else std::fprintf(stderr, "[Keybinds] cannot read %s (%s)\n", s_store.path.c_str(), std::strerror(err));
        return;
    }
    // Stays -1 until a valid header, and returns to -1 at an unknown one, so key lines outside a
    // player section are skipped.
    int player = -1;
    for (const std::string& raw : binds_split_lines(text, 255)) {
        const std::string line = binds_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            player = header_player(line);
            if (player >= 2) s_store.extra_named |= 1u << player;
            continue;
        }
        const size_t eq = line.find('=');
        if (player < 0 || eq == std::string::npos) continue;
        const std::string key = binds_lower(binds_trim(std::string_view(line).substr(0, eq)));
        const std::string value = binds_trim(std::string_view(line).substr(eq + 1));
        for (int b = 0; b < kButtons; ++b)
            if (key == kButtonName[b]) s_store.binds[player][b] = binds_key_from_name(value, true);
    }
    std::printf("[Keybinds] Loaded %s\n", s_store.path.c_str());
}

}  // namespace

extern "C" {

// Cuts the game path after its last slash or backslash: "roms/a.sfc" gives "roms/keybinds.ini". A
// null path or a bare file name gives the plain relative name, as does a result over the length
// limit.
void holvanui_keybinds_init(const char* game_path) {
    std::string folder;
    if (game_path) {
        const std::string game = game_path;
        const size_t slash = game.find_last_of("/\\");
        if (slash != std::string::npos) folder = game.substr(0, slash + 1);
    }
    const std::string path = folder + "keybinds.ini";
    s_store.path = path.size() <= kLongestPath ? path : "keybinds.ini";
    s_store.path_valid = true;
    read_file();
}

void holvanui_keybinds_init_path(const char* path) {
    // Returns before any read, so the keys in memory stay as they were. The cleared flag, not the
    // empty path, is what blocks the save, since an empty path would be replaced by the default
    // name there.
    if (path && std::strlen(path) > kLongestPath) {
        s_store.path.clear();
        s_store.path_valid = false;
        std::fprintf(stderr, "[Keybinds] Host keyboard-bind path is too long\n");
        return;
    }
    s_store.path = path && *path ? path : "keybinds.ini";
    s_store.path_valid = true;
    read_file();
}

// The pointer leads into the live table, so later edits show through it. The key of player p (from
// 0) and button b is at p * 16 + b.
const int32_t* holvanui_keybinds_get(void) { return &s_store.binds[0][0]; }
int holvanui_keybinds_button_count(void) { return kButtons; }
const char* holvanui_keybinds_button_name(int index) { return index >= 0 && index < kButtons ? kButtonName[index] : "?"; }

int32_t holvanui_keybinds_get_button(int player, int index) {
    return index >= 0 && index < kButtons ? s_store.binds[player_index(player)][index] : 0;
}

// Stores the key as given, without a range check, and ignores a bad button index. The change is
// lost at exit unless saved.
void holvanui_keybinds_set_button(int player, int index, int32_t key) {
    if (index >= 0 && index < kButtons) s_store.binds[player_index(player)][index] = key;
}

// An out-of-range player number counts as player 1 and therefore gets the shared default keys, not
// 0.
int32_t holvanui_keybinds_default_button(int player, int index) {
    return index >= 0 && index < kButtons && player_index(player) < 2 ? kDefaultKeys[index] : 0;
}

void holvanui_keybinds_reset_player(int player) {
    for (int b = 0; b < kButtons; ++b) s_store.binds[player_index(player)][b] = holvanui_keybinds_default_button(player, b);
}

void holvanui_keybinds_save(void) {
    if (!s_store.path_valid) return;
    if (s_store.path.empty()) s_store.path = "keybinds.ini";
    if (binds_file_write(s_store.path, file_text())) std::printf("[Keybinds] Wrote %s\n", s_store.path.c_str());
}

// With the default keys, player 1 holding scancode 27 (button a) gives 0x008. Buttons whose pad
// bit is 0 add nothing even while held.
uint32_t holvanui_keybinds_read_player(const uint8_t* key_state, int player) {
    if (!key_state) return 0;
    uint32_t word = 0;
    const int p = player_index(player);
    for (int b = 0; b < kButtons; ++b) {
        const int32_t key = s_store.binds[p][b];
        // The upper bound keeps the mouse codes 513..517 from being used as an index; key_state
        // must cover the scancodes 1..511.
        if (key > 0 && key < 512 && key_state[key]) word |= kPadBit[b];
    }
    return word;
}

}  // extern "C"
