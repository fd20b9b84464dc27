// kb_profiles.h — keyboard profiles: one player's keys saved under a name, as a small INI file in a
// per-system folder, and loaded again for any player.
//
// The module knows no system's bindings: an adapter record per system reads, writes and compares
// one player's keys in that system's keyboard store. "Default" is built in (the system's default
// keys) and is never a file. Profile names are 1..32 letters, digits, blanks and ( ) + - . _, not
// starting or ending with a blank or a dot, and never a device name (CON, PRN, AUX, NUL, COM0-9,
// LPT0-9) — the folder may be shared with the family's Windows ports. The folder: the adapter's
// own variable (psx: VESSIK_KEYBOARD_PROFILES_DIR) as it stands, else
// HOLVAN_UI_KEYBOARD_PROFILES_DIR/<system>, else $XDG_CONFIG_HOME (or ~/.config)/<subpath>; it is
// created on the first save. Callers: the binding model's editors. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes of the name operations.
enum : int {
    HVUI_KBP_OK = 0,
    HVUI_KBP_INVALID_NAME = 1,
    HVUI_KBP_RESERVED_NAME = 2,
    HVUI_KBP_EXISTS = 3,
    HVUI_KBP_NOT_FOUND = 4,
    HVUI_KBP_READ_FAILED = 5,
    HVUI_KBP_FAILED = 6,
};

enum : int {
    HVUI_KBP_NAME_MAX = 32,     // characters of a profile name
    HVUI_KBP_LIST_MAX = 128,    // profiles a listing holds
    HVUI_KBP_PLAYERS_MAX = 8,
    HVUI_KBP_ROWS_MAX = 32,
};

struct HvuiKbAdapter;
typedef int (*HvuiKbGet)(const HvuiKbAdapter* a, const char* keyboard_file, int player, int row, int slot);
typedef int (*HvuiKbDefault)(const HvuiKbAdapter* a, int player, int row, int slot);
// Stores rows x slots keys (row-major) for the player and saves; nonzero when saved.
typedef int (*HvuiKbApply)(const HvuiKbAdapter* a, const char* keyboard_file, int player, const int* keys);
typedef int (*HvuiKbReset)(const HvuiKbAdapter* a, const char* keyboard_file, int player);
typedef int (*HvuiKbFileOp)(const HvuiKbAdapter* a, const char* keyboard_file, int player, const char* path);
typedef int (*HvuiKbIsDefault)(const HvuiKbAdapter* a, const char* keyboard_file, int player);

struct HvuiKbAdapter {
    const char* system;       // "psx", "ps2", "nes", ...
    const char* dir_env;      // variable naming the folder itself (null = none)
    const char* dir_subpath;  // below the configuration folder (null = "holvan-ui/keyboard-profiles/<system>")
    int32_t players;
    int32_t rows;   // 1..32
    int32_t slots;  // 1 or 2 (primary and alternate)
    const char* const* row_keys;
    HvuiKbGet get;
    HvuiKbDefault default_key;
    HvuiKbApply apply;
    // Optional; the generic code of this module stands in for missing ones.
    HvuiKbReset reset;
    HvuiKbFileOp save_file;
    HvuiKbFileOp load_file;
    HvuiKbFileOp matches_file;
    HvuiKbIsDefault is_default;
};

// The adapter's profile folder into out; 1 when it fits, else 0 with out empty.
int hvui_kbp_dir(const HvuiKbAdapter* adapter, char* out, size_t size);
// 0 valid, 1 invalid, 2 "Default" (any letter case).
int hvui_kbp_check_name(const char* name);
// "Default", then the folder's profiles ordered ignoring case; the number of entries written.
int hvui_kbp_list(const char* folder, char (*out)[HVUI_KBP_NAME_MAX + 1], int capacity);
int hvui_kbp_save_as(const HvuiKbAdapter* adapter, const char* folder, const char* name, const char* keyboard_file,
                     int player, int overwrite);
int hvui_kbp_load(const HvuiKbAdapter* adapter, const char* folder, const char* name, const char* keyboard_file,
                  int player);
// Loads any profile file by path; nonzero when loaded.
int hvui_kbp_load_file(const HvuiKbAdapter* adapter, const char* keyboard_file, int player, const char* path);
int hvui_kbp_rename(const char* folder, const char* old_name, const char* new_name);
int hvui_kbp_delete(const char* folder, const char* name);
// The in-use answers are computed again on their next use.
void hvui_kbp_invalidate(void);
// 1 and the name of the profile that holds exactly the player's keys ("Default" first), else 0 and
// out empty. Answers are cached per player until the keys, the folder or the profiles change.
int hvui_kbp_in_use(const HvuiKbAdapter* adapter, const char* folder, const char* keyboard_file, int player, char* out,
                    size_t size);

