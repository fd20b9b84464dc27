// kb_profiles.cpp — keyboard profile files (see kb_profiles.h).
//
// Sections:
//   1. Folder, names and listing
//   2. The generic profile format
//   3. Save, load, rename, delete
//   4. Profile in use
#include "launcher/binds/kb_profiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/binds/binds_io.h"
#include "runtime/config/env/env_record.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;

namespace {

// Saves, loads, lists, renames and deletes one player's key bindings as .ini files in a profile
// folder, and tells which profile the present keys match. The keys stay behind the adapter: this
// code reads them with get and writes them with apply, and leaves whole steps to optional hooks
// such as save_file and load_file when the adapter has them. Names pass hvui_kbp_check_name and
// are then looked up by find_profile, ignoring letter case. Changes made here raise s_generation,
// which makes hvui_kbp_in_use work out its cached answer again. "Default" is a built-in name
// without a file of its own.
constexpr size_t kPathMax = 1023;

// Compared for equality only: an entry of s_in_use stored under another number is out of date.
uint32_t s_generation = 0;

// The last answer of hvui_kbp_in_use for each player, with the inputs it was worked out from. An
// empty result is an answer too, meaning that no profile matches; valid tells it from an entry
// never filled.
struct InUse {
    bool valid = false;
    uint32_t generation = 0, hash = 0;
    std::string system, folder, keyboard_file, result;
} s_in_use[HVUI_KBP_PLAYERS_MAX];

// The hooks left out here (save_file, load_file, matches_file, is_default, reset) may be null and
// are tested where they are used. The bounds on rows and slots hold for the loops and array sizes
// below.
bool usable(const HvuiKbAdapter* a) {
    return a && a->system && *a->system && a->get && a->default_key && a->apply && a->row_keys && a->rows >= 1 &&
           a->rows <= HVUI_KBP_ROWS_MAX && (a->slots == 1 || a->slots == 2);
}

// An adapter may report more players than the fixed arrays here hold; the smaller number keeps a
// player valid as an index into s_in_use and has.
int player_limit(const HvuiKbAdapter* a) { return std::min<int>(a->players, HVUI_KBP_PLAYERS_MAX); }

// usable comes first because player_limit reads through the pointer without a null test.
bool good_player(const HvuiKbAdapter* a, int player) { return usable(a) && player >= 0 && player < player_limit(a); }

// The switch the adapter names, when set and not empty.
const char* env(const char* name) {
    const char* v = name ? vessik_env_record_text(name) : nullptr;
    return v && *v ? v : nullptr;
}

// =================================================================================================
// 1. Folder, names and listing
// =================================================================================================

bool device_name(std::string base) {
    // These are the names Windows reserves for devices: the four words, and COM or LPT with one
    // digit. "com1" is refused, "com10" and "console" are not.
    base = binds_lower(base);
    if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
    return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) && base[3] >= '0' &&
           base[3] <= '9';
}

// Profile order: ASCII letters folded, then plain bytes between names equal ignoring case.
bool profile_before(const std::string& a, const std::string& b) {
    // The second comparison makes the order total: "PAD" and "pad" fold to the same text, and the
    // capital sorts first by its byte value.
    const std::string la = binds_lower(a), lb = binds_lower(b);
    if (la != lb) return la < lb;
    return a < b;
}

std::string join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + name;
    return folder + "/" + name;
}

// The folder's profiles (base names), in profile order.
std::vector<std::string> list_names(const char* folder) {
    std::vector<std::string> names;
    // The six bytes leave room for a separator, a name of one character and ".ini".
    if (!folder || !*folder || std::strlen(folder) > kPathMax - 6) return names;
    std::error_code ec;
    fs::directory_iterator it(platform_path_from_utf8(folder), ec), end;
    // An error while stepping ends the walk, and the names found so far are still returned. The
    // limit counts accepted names, before they are sorted.
    for (; !ec && it != end && names.size() < HVUI_KBP_LIST_MAX; it.increment(ec)) {
        // Has its own error code, so that one entry whose type cannot be read does not end the
        // whole walk through ec.
        std::error_code type_ec;
        if (it->is_directory(type_ec)) continue;
        const std::string file = platform_path_to_utf8(it->path().filename());
        // Five bytes is the least that holds one character and ".ini"; the size test also keeps
        // the subtraction from wrapping.
        if (file.size() < 5 || !binds_iequal(std::string_view(file).substr(file.size() - 4), ".ini")) continue;
        const std::string base = file.substr(0, file.size() - 4);
        // Files whose names could not be saved from here are left out. That includes
        // "default.ini", which would otherwise appear beside the built-in "Default".
        if (base.size() <= HVUI_KBP_NAME_MAX && hvui_kbp_check_name(base.c_str()) == HVUI_KBP_OK) names.push_back(base);
    }
    std::sort(names.begin(), names.end(), profile_before);
    return names;
}

// The file of a listed profile (its own letter case), or "" when there is none.
std::string find_profile(const char* folder, const char* name) {
    // With "PAD" and "pad" both in the folder, either name finds "PAD", the first in profile
    // order.
    for (const std::string& n : list_names(folder))
        if (binds_iequal(n, name)) return join(folder, n + ".ini");
    return {};
}

// =================================================================================================
// 2. The generic profile format
// =================================================================================================

bool snes(const HvuiKbAdapter* a) { return !std::strcmp(a->system, "snes"); }

std::string generic_name(const HvuiKbAdapter* a, int code) {
    // Mouse buttons are bindable for "snes" only; elsewhere such a code is written as unbound.
    if (code >= kBindsMouseFirst && code <= kBindsMouseLast && !snes(a)) return "None";
    return binds_key_name(code, snes(a));
}

// The section is [player1] whichever player is saved, so a profile belongs to no player;
// generic_read falls back to that section for the others.
std::string generic_text(const HvuiKbAdapter* a, const char* keyboard_file, int player) {
    std::string out = "# " + std::string(a->system) +
                      " keyboard profile: one player's keys. The file name is the\n"
                      "# profile's name. Values are SDL key names, which name a key by its\n"
                      "# place on the keyboard; \"None\" leaves an input unbound" +
                      (a->slots == 2 ? "; a second name after a comma is the alternate key" : "") + ".\n\n[player1]\n";
    for (int r = 0; r < a->rows; ++r) {
        // An alternate key of 0 becomes an empty string, which makes binds_row_line leave out the
        // comma and the second name.
        const int second = a->slots == 2 ? a->get(a, keyboard_file, player, r, 1) : 0;
        out += binds_row_line(a->row_keys[r], generic_name(a, a->get(a, keyboard_file, player, r, 0)),
                              second != 0 ? generic_name(a, second) : std::string());
    }
    return out;
}

// One player's keys (rows x slots, row-major) from a profile file: its section, else [player1].
bool generic_read(const HvuiKbAdapter* a, int player, const char* path, std::vector<int>& keys) {
    std::string text;
    if (!path || !*path || binds_file_read(path, text) != 0) return false;
    const int players = HVUI_KBP_PLAYERS_MAX, cells = a->rows * a->slots;
    // Starts from the defaults, so a row the file does not mention keeps its default key. The
    // table has room for HVUI_KBP_PLAYERS_MAX players because the walk may report a section beyond
    // the adapter's own count; those take player 0's defaults.
    std::vector<int> all(size_t(players * cells));
    for (int p = 0; p < players; ++p)
        for (int r = 0; r < a->rows; ++r)
            for (int s = 0; s < a->slots; ++s)
                all[size_t(p * cells + r * a->slots + s)] = a->default_key(a, p < a->players ? p : 0, r, s);
    bool has[HVUI_KBP_PLAYERS_MAX] = {}, recognised[HVUI_KBP_PLAYERS_MAX] = {};
    binds_walk_players(
        text, players, [&](int p) { has[p] = true; },
        [&](int p, const std::string& key, const std::string& first, const std::string& second) {
            for (int r = 0; r < a->rows; ++r) {
                if (!binds_iequal(key, a->row_keys[r])) continue;
                // With 12 rows and 2 slots a player has 24 cells, so row 3 of player 1 starts at
                // 24 + 6 = 30.
                int* cell = &all[size_t(p * cells + r * a->slots)];
                // An unknown name reads as 0, so it unbinds the input instead of keeping the
                // default.
                cell[0] = binds_key_from_name(first, snes(a));
                // A line with a single name clears the alternate key, even where the default has
                // one.
                if (a->slots == 2) cell[1] = binds_key_from_name(second, snes(a));
                recognised[p] = true;
            }
        });
    const int from = has[player] ? player : has[0] ? 0 : -1;
    // At least one known row is required; otherwise an unrelated .ini file with a [player1] header
    // would load as a full set of defaults. A player's own section without known rows fails here
    // and does not fall back to [player1].
    if (from < 0 || !recognised[from]) return false;
    keys.assign(all.begin() + from * cells, all.begin() + (from + 1) * cells);
    return true;
}

// Uses the same row-major order as generic_read, so file_matches can compare the two vectors
// directly.
std::vector<int> current_keys(const HvuiKbAdapter* a, const char* keyboard_file, int player) {
    std::vector<int> keys;
    for (int r = 0; r < a->rows; ++r)
        for (int s = 0; s < a->slots; ++s) keys.push_back(a->get(a, keyboard_file, player, r, s));
    return keys;
}

// The adapter's own test, when there is one, replaces the comparison cell by cell.
bool keys_are_default(const HvuiKbAdapter* a, const char* keyboard_file, int player) {
    if (a->is_default) return a->is_default(a, keyboard_file, player) != 0;
    for (int r = 0; r < a->rows; ++r)
        for (int s = 0; s < a->slots; ++s)
            if (a->get(a, keyboard_file, player, r, s) != a->default_key(a, player, r, s)) return false;
    return true;
}

bool file_matches(const HvuiKbAdapter* a, const char* keyboard_file, int player, const std::string& path) {
    if (a->matches_file) return a->matches_file(a, keyboard_file, player, path.c_str()) != 0;
    std::vector<int> keys;
    // The file's gaps are filled with defaults before comparing, so a profile that lists only some
    // rows can still match.
    return generic_read(a, player, path.c_str(), keys) && keys == current_keys(a, keyboard_file, player);
}

// apply gets rows x slots values in row-major order, and only after the file has been read in
// full; a file that fails to parse changes no key.
bool load_path(const HvuiKbAdapter* a, const char* keyboard_file, int player, const char* path) {
    if (a->load_file) return a->load_file(a, keyboard_file, player, path) != 0;
    std::vector<int> keys;
    return generic_read(a, player, path, keys) && a->apply(a, keyboard_file, player, keys.data()) != 0;
}

}  // namespace

// =================================================================================================
// 1 and 3. The interface
// =================================================================================================

int hvui_kbp_dir(const HvuiKbAdapter* adapter, char* out, size_t size) {
    // Emptied first, so a return of 0 leaves an empty string and not an old path.
    if (out && size) out[0] = '\0';
    if (!adapter || !adapter->system || !*adapter->system || !out || !size) return 0;
    std::string folder;
    // The adapter's own variable names the final folder, while the shared one is a parent to which
    // the system name is added.
    if (const char* own = env(adapter->dir_env)) {
        folder = own;
    } else if (const char* shared =
                   vessik_env_record().launcher.holvan_ui_keyboard_profiles_dir.value_or(nullptr)) {
        folder = join(shared, adapter->system);
    } else {
        // The per-user configuration folder stands where the Windows ports use %APPDATA%.
        std::string base;
        if (const char* xdg = vessik_env_record().system.xdg_config_home.value_or(nullptr)) base = xdg;
        else if (const char* home = vessik_env_record().system.home.value_or(nullptr)) base = join(home, ".config");
        else return 0;
        // With a home of "/home/u", no xdg_config_home, no dir_subpath and the system "snes", this
        // gives "/home/u/.config/holvan-ui/keyboard-profiles/snes".
        folder = join(base, adapter->dir_subpath ? adapter->dir_subpath
                                                 : "holvan-ui/keyboard-profiles/" + std::string(adapter->system));
    }
    // Refuses a path that does not fit with its terminator, since binds_copy would cut it and name
    // another folder.
    if (folder.size() >= size || folder.size() > kPathMax) return 0;
    binds_copy(out, size, folder);
    return 1;
}

int hvui_kbp_check_name(const char* name) {
    if (!name) return HVUI_KBP_INVALID_NAME;
    const std::string n = name;
    if (n.empty() || n.size() > HVUI_KBP_NAME_MAX) return HVUI_KBP_INVALID_NAME;
    // Slashes, backslashes, colons and bytes outside ASCII are not in the set, so a name stays a
    // single path component. strchr would also find a NUL, but a C string copied into n holds
    // none.
    for (const char c : n)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr(" ()+-._", c)))
            return HVUI_KBP_INVALID_NAME;
    // Windows drops blanks and dots at the end of a file name, so such a name would come back
    // changed. The test at the front also rules out "." and "..".
    if (n.front() == ' ' || n.front() == '.' || n.back() == ' ' || n.back() == '.') return HVUI_KBP_INVALID_NAME;
    // Only the part before the first dot counts, as Windows treats "con.old" as the device too.
    if (device_name(n.substr(0, n.find('.')))) return HVUI_KBP_INVALID_NAME;
    return binds_iequal(n, "Default") ? HVUI_KBP_RESERVED_NAME : HVUI_KBP_OK;
}

int hvui_kbp_list(const char* folder, char (*out)[HVUI_KBP_NAME_MAX + 1], int capacity) {
    if (!out || capacity <= 0) return 0;
    // "Default" takes the first place even when the folder is null or missing, so the result is at
    // least 1 once the arguments are valid.
    binds_copy(out[0], HVUI_KBP_NAME_MAX + 1, "Default");
    int count = 1;
    for (const std::string& n : list_names(folder)) {
        if (count >= capacity) break;
        binds_copy(out[count++], HVUI_KBP_NAME_MAX + 1, n);
    }
    return count;
}

int hvui_kbp_save_as(const HvuiKbAdapter* adapter, const char* folder, const char* name, const char* keyboard_file,
                     int player, int overwrite) {
    if (const int code = hvui_kbp_check_name(name)) return code;
    if (!good_player(adapter, player) || !folder || !*folder) return HVUI_KBP_FAILED;
    // An existing profile is overwritten under its own letter case: saving as "pad" with "Pad.ini"
    // present writes "Pad.ini" and makes no second file.
    std::string path = find_profile(folder, name);
    if (!path.empty() && !overwrite) return HVUI_KBP_EXISTS;
    if (path.empty()) {
        path = join(folder, std::string(name) + ".ini");
        if (path.size() > kPathMax) return HVUI_KBP_FAILED;
        std::error_code ec;
        // The error is not looked at here; when the folder could not be made, the write below
        // fails and reports it.
        fs::create_directories(platform_path_from_utf8(folder), ec);
    }
    // Both forms replace the profile whole and safely: a failed write leaves the old file.
    const bool written = adapter->save_file ? adapter->save_file(adapter, keyboard_file, player, path.c_str()) != 0
                                            : binds_file_write(path, generic_text(adapter, keyboard_file, player));
    if (!written) return HVUI_KBP_FAILED;
    ++s_generation;
    return HVUI_KBP_OK;
}

int hvui_kbp_load(const HvuiKbAdapter* adapter, const char* folder, const char* name, const char* keyboard_file,
                  int player) {
    if (!good_player(adapter, player)) return HVUI_KBP_FAILED;
    if (name && binds_iequal(name, "Default")) {
        if (adapter->reset) {
            adapter->reset(adapter, keyboard_file, player);
        } else {
            std::vector<int> keys;
            for (int r = 0; r < adapter->rows; ++r)
                for (int s = 0; s < adapter->slots; ++s) keys.push_back(adapter->default_key(adapter, player, r, s));
            adapter->apply(adapter, keyboard_file, player, keys.data());
        }
        // Raised before the result is known, because the keys may have changed even when they did
        // not all reach their defaults.
        ++s_generation;
        // Success is judged by reading the keys back, as the results of reset and apply are not
        // used above.
        return keys_are_default(adapter, keyboard_file, player) ? HVUI_KBP_OK : HVUI_KBP_FAILED;
    }
    if (hvui_kbp_check_name(name) != HVUI_KBP_OK) return HVUI_KBP_INVALID_NAME;
    const std::string path = find_profile(folder, name);
    if (path.empty() || path.size() > kPathMax) return HVUI_KBP_NOT_FOUND;
    if (!load_path(adapter, keyboard_file, player, path.c_str())) return HVUI_KBP_READ_FAILED;
    ++s_generation;
    return HVUI_KBP_OK;
}

// Takes a path and not a profile name, so no name rules apply, and returns 1 or 0 and not an
// HVUI_KBP code.
int hvui_kbp_load_file(const HvuiKbAdapter* adapter, const char* keyboard_file, int player, const char* path) {
    if (!good_player(adapter, player) || !path || !*path) return 0;
    if (!load_path(adapter, keyboard_file, player, path)) return 0;
    ++s_generation;
    return 1;
}

int hvui_kbp_rename(const char* folder, const char* old_name, const char* new_name) {
    if (old_name && binds_iequal(old_name, "Default")) return HVUI_KBP_RESERVED_NAME;
    if (const int code = hvui_kbp_check_name(new_name)) return code;
    if (hvui_kbp_check_name(old_name) != HVUI_KBP_OK) return HVUI_KBP_INVALID_NAME;
    const std::string from = find_profile(folder, old_name);
    if (from.empty()) return HVUI_KBP_NOT_FOUND;
    ++s_generation;
    // When the names differ in letter case only, the lookup would find the old profile itself, so
    // the test is skipped.
    if (!binds_iequal(old_name, new_name) && !find_profile(folder, new_name).empty()) return HVUI_KBP_EXISTS;
    const std::string to = join(folder, std::string(new_name) + ".ini");
    if (to.size() > kPathMax) return HVUI_KBP_FAILED;
    // The path built from the new name is the file's present one, so there is nothing to move.
    if (to == from) return HVUI_KBP_OK;
    // Never over another file: on a case-sensitive disk "PAD.ini" may sit beside "pad.ini".
    if (platform_file_rename_no_replace(from.c_str(), to.c_str())) return HVUI_KBP_OK;
    // A disk that ignores letter case (a folder shared with the Windows ports) takes the new name
    // for the old file itself; there a change of case only is a plain rename.
    std::error_code ec;
    // errno still comes from the failed rename, so no call that may change it can go between the
    // two. Renaming "pad" to "PAD" gets here when both paths lead to one file; two separate files
    // fail the equivalent test and are left alone.
    if (errno == EEXIST && binds_iequal(from, to) &&
        fs::equivalent(platform_path_from_utf8(from), platform_path_from_utf8(to), ec))
        return platform_file_rename(from.c_str(), to.c_str()) ? HVUI_KBP_OK : HVUI_KBP_FAILED;
    return HVUI_KBP_FAILED;
}

int hvui_kbp_delete(const char* folder, const char* name) {
    if (name && binds_iequal(name, "Default")) return HVUI_KBP_RESERVED_NAME;
    if (hvui_kbp_check_name(name) != HVUI_KBP_OK) return HVUI_KBP_INVALID_NAME;
    const std::string path = find_profile(folder, name);
    if (path.empty()) return HVUI_KBP_NOT_FOUND;
    std::error_code ec;
    // remove also returns false when the file has gone since the lookup, which counts as a
    // failure.
    if (!fs::remove(platform_path_from_utf8(path), ec)) return HVUI_KBP_FAILED;
    ++s_generation;
    return HVUI_KBP_OK;
}

// The cached answer does not look at the folder's contents, so a caller that changes profile files
// by other means has to call this.
void hvui_kbp_invalidate(void) { ++s_generation; }

// =================================================================================================
// 4. Profile in use
// =================================================================================================

int hvui_kbp_in_use(const HvuiKbAdapter* adapter, const char* folder, const char* keyboard_file, int player, char* out,
                    size_t size) {
    if (out && size) out[0] = '\0';
    if (!good_player(adapter, player)) return 0;
    // FNV-1a over the four bytes of each key, lowest first: 513 feeds 1, 2, 0, 0. Hashing the
    // present keys at each call is what notices a binding changed elsewhere, which does not raise
    // s_generation.
    uint32_t hash = 0x811C9DC5u;
    for (const int key : current_keys(adapter, keyboard_file, player))
        for (int b = 0; b < 4; ++b) hash = (hash ^ ((uint32_t(key) >> (8 * b)) & 0xFFu)) * 16777619u;
    const std::string sys = adapter->system, dir = folder ? folder : "", kb = keyboard_file ? keyboard_file : "";
    InUse& c = s_in_use[player];
    if (!(c.valid && c.generation == s_generation && c.hash == hash && c.system == sys && c.folder == dir &&
          c.keyboard_file == kb)) {
        std::string result;
        // The defaults are tested first, so a saved profile with the same keys is reported as
        // "Default".
        if (keys_are_default(adapter, keyboard_file, player)) {
            result = "Default";
        } else {
            // The first match in profile order wins when several files hold the same keys.
            for (const std::string& n : list_names(folder))
                if (file_matches(adapter, keyboard_file, player, join(dir, n + ".ini"))) {
                    result = n;
                    break;
                }
        }
        // An empty result is stored as well, so keys that match no profile do not cause the files
        // to be read again at each call.
        c = InUse{true, s_generation, hash, sys, dir, kb, result};
    }
    binds_copy(out, size, c.result);
    return c.result.empty() ? 0 : 1;
}
