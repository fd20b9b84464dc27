// launcher_binding_tables.h — the binding card of the controller view: which key, mouse button or
// gamepad input drives each console button of the shown player, the map-all, reset and
// save-profile buttons, the capture prompts, and (keyboard) the keyboard-profile row.
//
// The PlayStation layout ("psx", and "ps2" with gamepad bindings) is a fixed 3 x 8 grid in the
// map-all order (directions and left stick, face buttons and right stick, shoulders, Start,
// Select, L3, R3): a primary and an alternate key per button (a key bound twice shows in the
// warning colour and its tooltip names the other buttons), or one gamepad input per button when
// the player uses a chosen gamepad. Other profiles get the generic table with its auto map.
// A left click starts a capture, a right click clears a bound key. UI thread only.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

// How many of player p's PlayStation inputs hold the key text in either slot; a D-pad direction
// and the left stick's same direction count as one, as they share their keys by design. Two or
// more is a key bound more than once.
int psx_key_binding_count(const LauncherModel* m, int p, const char* text);
// The card's content for player 0..7.
void draw_binding_tables(LauncherModel* m, const LauncherTheme& th, int player);
// Until this ImGui time the PlayStation card shows "Input Profile Saved!".
extern double s_profile_saved_until;
