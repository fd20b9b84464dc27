// psx_binds.cpp — the PlayStation keyboard store and its profile adapters (see psx_binds.h).
//
// Sections:
//   1. Rows, defaults and store state
//   2. Parsing a keybinds or profile file
//   3. Writing: the keybinds file (other sections kept) and profile files
//   4. Loading and the store's operations
//   5. Profile files and the adapters
#include "launcher/binds/psx_binds.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds/binds_io.h"
#include "launcher/binds/launcher_ini.h"

// =================================================================================================
// 1. Rows, defaults and store state
// =================================================================================================

const char* const kPsxBindsRowKeys[PSX_BINDS_ROWS] = {
    "up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1", "r2",
    "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right",
};
// Indexed in step with kPsxBindsRowKeys, so reordering one table means reordering the other. A
// value of 0 means unbound, as in the four rs_ rows. The ls_ rows repeat the keys of up, down,
// left and right (82, 81, 80, 79): one key may serve several rows, and only the two slots of a
// single row are kept from holding the same key.
const int32_t kPsxDefaults[PSX_BINDS_ROWS] = {
    82, 81, 80, 79, 4, 22, 27, 29, 20, 8, 26, 21, 23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0,
};

namespace {

constexpr int kPlayers = PSX_BINDS_PLAYERS, kRows = PSX_BINDS_ROWS;

// Plain arrays with no pointers, so a simple assignment copies every binding; commit() relies on
// that for its undo copy. 0 in either table means no key.
struct Keys {
    int32_t primary[kPlayers][kRows];
    int32_t alternate[kPlayers][kRows];
};

// The one store shared by every operation here, for "psx" and "ps2" alike. It holds one file at a
// time, named by `path`. host_players above 0 switches the store to host mode, which changes the
// defaults, the way the file is written and the repairs done on loading.
struct Store {
    Keys keys;
    bool initialized = false;
    uint32_t seen_players = 0;
    int32_t host_defaults[kPlayers][kRows] = {};
    int host_players = 0;
    std::string path;
} s_store;

// Null and the empty path give the same name as an explicit "keybinds.ini", so mixing the three
// does not make ensure() reload.
std::string file_of(const char* path) { return path && *path ? path : "keybinds.ini"; }

// Guards every table index that comes from a caller. Operations on a whole player pass row 0 to
// check the player alone.
bool good(int player, int row) { return player >= 0 && player < kPlayers && row >= 0 && row < kRows; }

// A host's table replaces the built-in one completely for its players: a 0 there stays unbound and
// does not fall back to kPsxDefaults. With host_players = 2, players 0 and 1 use the host's keys
// and players 2 to 4 the built-in ones.
int32_t default_of(int player, int row) {
    return player < s_store.host_players ? s_store.host_defaults[player][row] : kPsxDefaults[row];
}

// built_in = true ignores any host table. Alternates are cleared either way, since no default has
// a second key.
void set_defaults(Keys& k, bool built_in) {
    for (int p = 0; p < kPlayers; ++p)
        for (int r = 0; r < kRows; ++r) {
            k.primary[p][r] = built_in ? kPsxDefaults[r] : default_of(p, r);
            k.alternate[p][r] = 0;
        }
}

// =================================================================================================
// 2. Parsing a keybinds or profile file
// =================================================================================================

// Rows whose lines tell a current file from an old layout: the face buttons, l1, r1 and the sticks.
bool counted_row(int row) { return (row >= 4 && row <= 8) || row == 10 || row >= 16; }

// The 0-based player of a "[playerN]" header (N 1..5), or -1.
int player_of_header(const std::string& line) {
    // Expects a trimmed line that starts with '['. A missing ']' is tolerated by taking the rest
    // of the line, and case and inner spaces do not matter: "[ Player2 ]" gives 1.
    const size_t close = line.find(']');
    const std::string name = binds_lower(binds_trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
    // Seven characters are "player" plus at least one digit, so a bare "[player]" is not a player
    // section.
    if (name.size() < 7 || name.compare(0, 6, "player") != 0) return -1;
    int n = 0;
    for (size_t i = 6; i < name.size(); ++i) {
        // The n > 100 test runs before the multiplication, so a long run of digits is refused
        // before it can overflow an int.
        if (name[i] < '0' || name[i] > '9' || n > 100) return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n >= 1 && n <= kPlayers ? n - 1 : -1;
}

// Reads the [playerN] lines into `k`; returns how many counted rows were recognised. `seen` gets
// one bit per player section found.
int parse_keys(const std::string& text, Keys& k, uint32_t* seen) {
    // `k` must be filled beforehand, because rows the text does not mention keep the value they
    // had. Callers use this in two ways: with defaults, to fill gaps, or with -1, to detect them.
    int count = 0, player = -1;
    for (const std::string& raw : binds_split_lines(text, 255)) {
        const std::string line = binds_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // Any other section header sets player to -1, so keys under [guncon], for example, are
            // skipped even when they are named like a row.
            player = player_of_header(line);
            if (player >= 0 && seen) *seen |= 1u << player;
            continue;
        }
        const size_t eq = line.find('=');
        if (player < 0 || eq == std::string::npos) continue;
        const std::string key = binds_lower(binds_trim(line.substr(0, eq)));
        const std::string value = binds_trim(line.substr(eq + 1));
        const size_t comma = value.find(',');
        // With no comma, substr takes the whole value as the primary name. Only the first comma
        // splits, so anything after it, further commas included, belongs to the alternate name.
        const std::string first = binds_trim(value.substr(0, comma));
        const std::string second = comma == std::string::npos ? std::string() : binds_trim(value.substr(comma + 1));
        for (int r = 0; r < kRows; ++r) {
            if (key != kPsxBindsRowKeys[r]) continue;
            // Both slots are assigned for every recognised line, so a line with one name also
            // replaces the alternate that was in `k`. When a row is repeated within a player's
            // sections, the last line wins.
            k.primary[player][r] = binds_key_from_name(first, true);
            k.alternate[player][r] = binds_key_from_name(second, true);
            if (counted_row(r)) ++count;
        }
    }
    return count;
}

// =================================================================================================
// 3. Writing: the keybinds file (other sections kept) and profile files
// =================================================================================================

constexpr const char* kHeader =
    "# Vessik Keyboard Keybinds (keyboard -> DualShock).\n"
    "# Written by holvan-ui's launcher (psx_keybinds-compatible format);\n"
    "# also read/regenerated by the game's own runtime. Edit values and\n"
    "# restart, or rebind live in the launcher's Controls page.\n"
    "# Use SDL key names, or \"None\" to leave an input unbound.\n"
    "\n";

constexpr const char* kProfileHeader =
    "# vessik keyboard profile: one player's keys (keyboard -> DualShock).\n"
    "# The file name is the profile's name. Values are SDL key names, which\n"
    "# name a key by its place on the keyboard; \"None\" leaves an input\n"
    "# unbound; a second name after a comma is the alternate key.\n"
    "\n";

// Writes the "name = primary, alternate" form that parse_keys() reads back. The second name is
// left out when the alternate is 0. The width of 9 lines up the '=' signs, as the longest row
// names have 8 characters.
void append_rows(std::string& out, const Keys& k, int player) {
    char line[160];
    for (int r = 0; r < kRows; ++r) {
        const std::string first = binds_key_name(k.primary[player][r], true);
        if (k.alternate[player][r] != 0)
            std::snprintf(line, sizeof line, "%-9s = %s, %s\n", kPsxBindsRowKeys[r], first.c_str(),
                          binds_key_name(k.alternate[player][r], true).c_str());
        else
            std::snprintf(line, sizeof line, "%-9s = %s\n", kPsxBindsRowKeys[r], first.c_str());
        out += line;
    }
}

// Sections are numbered from 1 while the tables count from 0; player_of_header() undoes the shift.
// The blank line after each section keeps it apart from what follows in the file.
std::string player_sections(const Keys& k) {
    std::string out;
    for (int p = 0; p < kPlayers; ++p) {
        out += "[player" + std::to_string(p + 1) + "]\n";
        append_rows(out, k, p);
        out += "\n";
    }
    return out;
}

// The new file: the old file's lines outside its [playerN] sections stay where they were (the
// runtime's [guncon] keys, a player's own sections and comments); the five player sections take
// the place of the first one (or follow the leading lines when there was none).
std::string keybinds_text(const std::string& old, const Keys& k) {
    // The explanatory header goes only into a new or empty file; an existing file keeps its own
    // leading lines.
    if (old.empty()) return kHeader + player_sections(k);
    std::string out;
    bool placed = false, in_player = false;
    for (const std::string& line : binds_split_lines(old, 0)) {
        const std::string t = binds_trim(line);
        if (!t.empty() && t[0] == '[') {
            // A section lasts until the next header, so every line of an old player section,
            // comments included, is dropped until a header of another kind appears. Repeated
            // [playerN] sections vanish the same way.
            in_player = player_of_header(t) >= 0;
            // The first header of any kind triggers the insertion. In a file that starts with
            // [guncon], the player sections therefore land above it, and `placed` keeps them from
            // being written twice.
            if (!placed) {
                out += player_sections(k);
                placed = true;
            }
        }
        if (!in_player) out += line + "\n";
    }
    // Reached only when the old text has no section header at all. A blank line is added first if
    // needed, so that the sections stand apart from the leading lines.
    if (!placed) {
        if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") != 0) out += "\n";
        out += player_sections(k);
    }
    return out;
}

// Writes the store's keys into its file. A file that exists but cannot be read is not replaced:
// its other sections would be lost.
bool write_store(const Keys& k) {
    std::string old;
    // The file is read afresh on each write, so edits made meanwhile to its other sections
    // survive. ENOENT is no error here: the file is then created.
    const int err = binds_file_read(s_store.path, old);
    if (err != 0 && err != ENOENT) {
        std::fprintf(stderr, "[psx_binds] cannot read %s (%s); it is not rewritten\n", s_store.path.c_str(),
                     std::strerror(err));
        return false;
    }
    std::string text;
    // The edits build up in `text` in memory and reach the disk in the single write below, so a
    // failure midway cannot leave half of the keys on disk.
    if (s_store.host_players > 0) {
        // A host owns the file: only its players' keys are set, line by line.
        text = old;
        for (int p = 0; p < s_store.host_players; ++p) {
            const std::string section = "player" + std::to_string(p + 1);
            for (int r = 0; r < kRows; ++r) {
                std::string value = binds_key_name(k.primary[p][r], true);
                if (k.alternate[p][r]) value += ", " + binds_key_name(k.alternate[p][r], true);
                text = launcher_ini_kv_edit(text, section.c_str(), kPsxBindsRowKeys[r], value.c_str());
            }
        }
    } else {
        text = keybinds_text(old, k);
    }
    // errno is read straight after the failed write; a library call placed in between could change
    // it and spoil the message.
    if (!binds_file_write(s_store.path, text)) {
        std::fprintf(stderr, "[psx_binds] cannot write %s (%s)\n", s_store.path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// =================================================================================================
// 4. Loading and the store's operations
// =================================================================================================

void load(const std::string& path) {
    // The path must be set before anything else, because write_store() takes its target from the
    // store and not from an argument.
    s_store.path = path;
    s_store.seen_players = 0;
    // Defaults go in before the file is read, so rows missing from the file keep them and the
    // early returns below still leave usable keys.
    set_defaults(s_store.keys, false);
    s_store.initialized = true;
    std::string text;
    const int err = binds_file_read(path, text);
    if (err == ENOENT) {
        // The result is ignored on purpose of control flow: if the file cannot be created,
        // write_store() has reported it and the defaults stay in use in memory.
        write_store(s_store.keys);
        return;
    }
    if (err != 0) {
        std::fprintf(stderr, "[psx_binds] cannot read %s (%s); the defaults are shown and the file is left alone\n",
                     path.c_str(), std::strerror(err));
        return;
    }
    const int count = parse_keys(text, s_store.keys, &s_store.seen_players);
    // In host mode neither repair below applies: a player with no keys stays that way, and a file
    // without counted rows is not rewritten.
    if (s_store.host_players > 0) return;
    if (count > 0) {
        for (int p = 0; p < kPlayers; ++p) {
            bool all_none = true;
            // Looks at primaries only. A player whose 24 primaries are all 0 in the file gets the
            // built-in primaries back, keeping the alternates; this changes the store and not the
            // file. One bound primary is enough to prevent it.
            for (int r = 0; r < kRows; ++r) all_none = all_none && s_store.keys.primary[p][r] == 0;
            if (all_none)
                for (int r = 0; r < kRows; ++r) s_store.keys.primary[p][r] = kPsxDefaults[r];
        }
        return;
    }
    // No face-button or stick row: an old layout, replaced by the defaults.
    set_defaults(s_store.keys, true);
    // Other sections survive this replacement, since write_store() goes through keybinds_text();
    // only the player sections are renewed.
    write_store(s_store.keys);
}

// Paths are compared as text, so two spellings of one file count as a change and reload it. While
// the path stays the same, changes made to the file by others are not picked up here;
// hvui_psx_binds_init() forces a reload.
void ensure(const char* path) {
    const std::string file = file_of(path);
    if (!s_store.initialized || file != s_store.path) load(file);
}

// Applies an edit: written to the file, or undone when the write fails.
template <class Edit>
int commit(Edit edit) {
    // The edit works directly on the live keys because write_store() also needs the store's path
    // and host state; this copy is what a failed write is undone from. An edit that changes
    // nothing still writes the file.
    const Keys before = s_store.keys;
    edit(s_store.keys);
    if (write_store(s_store.keys)) return 1;
    s_store.keys = before;
    return 0;
}

// Keeps a key from filling both slots of a row. With primary 4 and alternate 22, setting the
// primary to 22 gives 22 and 0. The key != 0 test lets both slots be unbound. Any slot other than
// 1 means the primary.
void set_slot_in(Keys& k, int player, int row, int slot, int key) {
    int32_t& mine = slot == 1 ? k.alternate[player][row] : k.primary[player][row];
    int32_t& other = slot == 1 ? k.primary[player][row] : k.alternate[player][row];
    mine = key;
    if (key != 0 && other == key) other = 0;
}

}  // namespace

void hvui_psx_binds_init(const char* path) { load(file_of(path)); }

// `keys` must hold count * 24 primaries, one player after another: player 1, row 2 is at index 26.
// They are copied, so the caller's array need not outlive the call.
void hvui_psx_binds_host_defaults(const int32_t* keys, int count) {
    if (keys && count >= 1 && count <= kPlayers) {
        for (int p = 0; p < count; ++p)
            for (int r = 0; r < kRows; ++r) {
                // Anything outside 1..511 is stored as 0, which leaves that row unbound by
                // default.
                const int32_t key = keys[p * kRows + r];
                s_store.host_defaults[p][r] = key >= 1 && key <= 511 ? key : 0;
            }
        s_store.host_players = count;
    } else {
        s_store.host_players = 0;
    }
    // The loaded keys were built on the previous defaults, so the next use must load again, even
    // for the same path.
    s_store.initialized = false;
}

int hvui_psx_binds_get(const char* path, int player, int row) { return hvui_psx_binds_get_slot(path, player, row, 0); }

int hvui_psx_binds_set(const char* path, int player, int row, int key) {
    return hvui_psx_binds_set_slot(path, player, row, 0, key);
}

// 0 is returned both for an unbound slot and for a player or row out of range, so a caller cannot
// tell the two apart.
int hvui_psx_binds_get_slot(const char* path, int player, int row, int slot) {
    ensure(path);
    if (!good(player, row)) return 0;
    return slot == 1 ? s_store.keys.alternate[player][row] : s_store.keys.primary[player][row];
}

int hvui_psx_binds_set_slot(const char* path, int player, int row, int slot, int key) {
    ensure(path);
    if (!good(player, row)) return 0;
    return commit([&](Keys& k) { set_slot_in(k, player, row, slot, key); });
}

int hvui_psx_binds_set_player(const char* path, int player, const int32_t keys[PSX_BINDS_ROWS * 2]) {
    ensure(path);
    if (!good(player, 0) || !keys) return 0;
    return commit([&](Keys& k) {
        // As the per-key edits would: clear the alternate, set the primary, set the alternate.
        for (int r = 0; r < kRows; ++r) {
            // The order decides the result for equal keys. Clearing the alternate first keeps an
            // old one from interfering; the alternate is then set last and wins, so the pair 4, 4
            // ends as primary 0 and alternate 4.
            set_slot_in(k, player, r, 1, 0);
            set_slot_in(k, player, r, 0, keys[r * 2]);
            set_slot_in(k, player, r, 1, keys[r * 2 + 1]);
        }
    });
}

// Writes even when nothing has changed, which puts the store's keys back over player sections
// edited elsewhere since the load.
int hvui_psx_binds_save(const char* path) {
    ensure(path);
    return write_store(s_store.keys) ? 1 : 0;
}

int hvui_psx_binds_reset(const char* path, int player) {
    ensure(path);
    if (!good(player, 0)) return 0;
    return commit([&](Keys& k) {
        for (int r = 0; r < kRows; ++r) {
            k.primary[player][r] = default_of(player, r);
            k.alternate[player][r] = 0;
        }
    });
}

// Needs no file and does not load the store: defaults come from the host's table or the built-in
// one, and alternates have none.
int hvui_psx_binds_default_key(int player, int row, int slot) {
    if (!good(player, row) || slot == 1) return 0;
    return default_of(player, row);
}

// Any alternate key makes the player count as changed, because defaults have primaries only.
int hvui_psx_binds_is_default(const char* path, int player) {
    ensure(path);
    if (!good(player, 0)) return 0;
    for (int r = 0; r < kRows; ++r)
        if (s_store.keys.primary[player][r] != default_of(player, r) || s_store.keys.alternate[player][r] != 0) return 0;
    return 1;
}

int hvui_psx_binds_check_saved(const char* path) {
    ensure(path);
    std::string text;
    if (binds_file_read(s_store.path, text) != 0) return 0;
    Keys disk;
    for (int p = 0; p < kPlayers; ++p)
        for (int r = 0; r < kRows; ++r) disk.primary[p][r] = disk.alternate[p][r] = -1;
    if (parse_keys(text, disk, nullptr) <= 0) return 0;
    // In host mode only the host's players are written to the file, so only those are compared.
    const int players = s_store.host_players > 0 ? s_store.host_players : kPlayers;
    for (int p = 0; p < players; ++p)
        for (int r = 0; r < kRows; ++r)
            if (disk.primary[p][r] != s_store.keys.primary[p][r]) return 0;
    return 1;
}

// =================================================================================================
// 5. Profile files and the adapters
// =================================================================================================

namespace {

// One player's keys from a profile file: its own section, else [player1].
bool read_profile(const char* profile_path, int player, int32_t primary[kRows], int32_t alternate[kRows]) {
    if (!profile_path || !*profile_path) return false;
    std::string text;
    if (binds_file_read(profile_path, text) != 0) return false;
    Keys k;
    // Rows the profile leaves out take the defaults of the section that is used, so after a
    // fallback to [player1] they are player 1's defaults and not the target player's.
    set_defaults(k, false);
    uint32_t seen = 0;
    if (parse_keys(text, k, &seen) <= 0) return false;
    // `seen` has bit 0 for [player1]. For player 2, binary 00101 picks its own section, 00001
    // falls back to [player1], and 00010 (only [player2]) gives -1, so nothing is read.
    const int from = (seen >> player) & 1 ? player : (seen & 1) ? 0 : -1;
    if (from < 0) return false;
    // The size is taken from the table row because `primary` is a pointer inside this function,
    // and its sizeof would not cover 24 keys. The outputs are written only on success.
    std::memcpy(primary, k.primary[from], sizeof k.primary[from]);
    std::memcpy(alternate, k.alternate[from], sizeof k.alternate[from]);
    return true;
}

}  // namespace

int hvui_psx_binds_save_profile(const char* path, int player, const char* profile_path) {
    ensure(path);
    if (!good(player, 0) || !profile_path || !*profile_path) return 0;
    // The section is [player1] whichever player is saved, which lets read_profile() load the file
    // into any player through its fallback.
    std::string text = std::string(kProfileHeader) + "[player1]\n";
    append_rows(text, s_store.keys, player);
    return binds_file_write(profile_path, text) ? 1 : 0;
}

int hvui_psx_binds_load_profile(const char* path, int player, const char* profile_path) {
    ensure(path);
    if (!good(player, 0)) return 0;
    int32_t primary[kRows], alternate[kRows];
    // The profile is read completely before commit() starts, so a bad profile leaves both the
    // store and the keybinds file untouched.
    if (!read_profile(profile_path, player, primary, alternate)) return 0;
    return commit([&](Keys& k) {
        std::memcpy(k.primary[player], primary, sizeof primary);
        std::memcpy(k.alternate[player], alternate, sizeof alternate);
    });
}

// Compares after parsing, so layout and comments in the profile do not matter. An unreadable
// profile also gives 0.
int hvui_psx_binds_matches_profile(const char* path, int player, const char* profile_path) {
    ensure(path);
    if (!good(player, 0)) return 0;
    int32_t primary[kRows], alternate[kRows];
    if (!read_profile(profile_path, player, primary, alternate)) return 0;
    return !std::memcmp(primary, s_store.keys.primary[player], sizeof primary) &&
                   !std::memcmp(alternate, s_store.keys.alternate[player], sizeof alternate)
               ? 1
               : 0;
}

namespace {

int adapter_get(const HvuiKbAdapter*, const char* file, int player, int row, int slot) {
    return hvui_psx_binds_get_slot(file, player, row, slot);
}
int adapter_default(const HvuiKbAdapter*, int player, int row, int slot) {
    return hvui_psx_binds_default_key(player, row, slot);
}
// One write for the whole profile, not one per key.
int adapter_apply(const HvuiKbAdapter*, const char* file, int player, const int* keys) {
    int32_t all[kRows * 2];
    for (int i = 0; i < kRows * 2; ++i) all[i] = keys[i];
    return hvui_psx_binds_set_player(file, player, all);
}
int adapter_reset(const HvuiKbAdapter*, const char* file, int player) { return hvui_psx_binds_reset(file, player); }
int adapter_save(const HvuiKbAdapter*, const char* file, int player, const char* path) {
    return hvui_psx_binds_save_profile(file, player, path);
}
int adapter_load(const HvuiKbAdapter*, const char* file, int player, const char* path) {
    return hvui_psx_binds_load_profile(file, player, path);
}
int adapter_matches(const HvuiKbAdapter*, const char* file, int player, const char* path) {
    return hvui_psx_binds_matches_profile(file, player, path);
}
int adapter_is_default(const HvuiKbAdapter*, const char* file, int player) {
    return hvui_psx_binds_is_default(file, player);
}

const HvuiKbAdapter kPsxAdapter = {
    "psx", "VESSIK_KEYBOARD_PROFILES_DIR", "vessik/keyboard-profiles", kPlayers, kRows, 2, kPsxBindsRowKeys,
    adapter_get, adapter_default, adapter_apply, adapter_reset, adapter_save, adapter_load, adapter_matches,
    adapter_is_default,
};
// Uses the same functions as the "psx" adapter, so both systems work on the one store; with the
// same file they see and change the same keys.
const HvuiKbAdapter kPs2Adapter = {
    "ps2", nullptr, nullptr, kPlayers, kRows, 2, kPsxBindsRowKeys, adapter_get, adapter_default, adapter_apply,
    adapter_reset, adapter_save, adapter_load, adapter_matches, adapter_is_default,
};

}  // namespace

// The match is exact and case-sensitive. The result points to a static table that the caller must
// not free; null means the system has no adapter here.
const HvuiKbAdapter* hvui_psx_kb_adapter(const char* system) {
    if (!system) return nullptr;
    if (!std::strcmp(system, "psx")) return &kPsxAdapter;
    if (!std::strcmp(system, "ps2")) return &kPs2Adapter;
    return nullptr;
}
