// other_kb_profiles.h — the keyboard-profile adapters of the family's other systems: how the named
// keyboard profiles (kb_profiles.h) reach the NES, Genesis, Game Boy and N64 stores
// (other_binds.h) and the per-player keybinds store (keybinds.h) that every other system uses.
//
// NES: 4 players x 8 rows; Genesis: 2 players x 12 rows; Game Boy and Game Boy Color: player 1, 8
// rows x 2 keys; N64: 4 players x 18 rows x 2 keys on the shared keyboard set (only key bindings
// count; applying a profile makes every slot a key or empty); any other system: 8 players, one key
// for each of the profile's rows (at most 12, 11 for "3do", 10 for "gba"), saved with the keybinds
// store. Row ids of the N64 and generic adapters come from the profile's button names. Callers:
// the binding model's profile editors. UI thread only.
#pragma once

#include "launcher/binds/kb_profiles.h"

struct LauncherSystemProfile;

// The per-player keybinds store's control for each binding row of a system that keeps its keys
// there: 11 rows for "3do", 10 for "gba", 12 (the SNES order) for every other id.
struct HvuiKbControlIds {
    const int* ids;
    int rows;
};
HvuiKbControlIds hvui_kb_control_ids(const char* system_id);

// The adapter of the profile's system; null for the PlayStation systems (psx_kb_profiles.h), for
// a null profile, and for a generic system whose profile has no buttons. The N64 and generic
// adapters are module records refilled on every call.
const HvuiKbAdapter* hvui_other_kb_adapter(const LauncherSystemProfile* profile);
// The 32 row ids of a profile's buttons: the name with letters and digits lower-cased and any
// other character an underscore (23 characters at most), or "button<i>" past the names.
const char* const* hvui_kb_label_ids(const LauncherSystemProfile* profile);
