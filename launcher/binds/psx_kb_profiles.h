// psx_kb_profiles.h — the keyboard-profile adapters of the PlayStation systems "psx" and "ps2":
// how the keyboard profiles reach the PlayStation keyboard store (psx_binds.h).
//
// Both serve five players of 24 rows with a primary and an alternate key, read and write the
// store's own profile format, and apply a whole profile with one write of keybinds.ini. "psx" keeps
// its profiles in VESSIK_KEYBOARD_PROFILES_DIR, else below the configuration folder in
// "vessik/keyboard-profiles"; "ps2" uses the shared folder rules of kb_profiles.h. Callers: the
// binding model's profile editors. UI thread only.
#pragma once

#include "launcher/binds/kb_profiles.h"

// The adapter for "psx" or "ps2"; null for any other system (and for null).
const HvuiKbAdapter* hvui_psx_kb_adapter(const char* system);
