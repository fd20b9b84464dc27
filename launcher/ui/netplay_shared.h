// netplay_shared.h — the routines every netplay screen shares (the mode page, the lobby list,
// the room and its modals): the callback table, the connection and the room list, joining a room,
// turning a started match into the launcher's Play, the local player's name and memory card, the
// room-settings sync flag and two small widgets.
//
// Everything goes through the model's netplay callback table; a missing slot is skipped. Outcomes
// go to the model's one-line `np_status`. UI thread only.
#pragma once

#include <cstddef>

#include "launcher/capi/launcher_netplay_capi.h"
#include "launcher/launcher_theme.h"

struct LauncherModel;

// The model's netplay table while netplay is offered, else null.
const HolvanLauncherCNetplayCallbacks* np_table(const LauncherModel* m);
// Brings the lobby connection up (or leaves it under way) and asks for the room list.
void np_connect_and_list(LauncherModel* m);
// Hands the name the player set (when set) to the table, which seats the player under it.
void np_push_player_name(LauncherModel* m);
// Joins the room `lobby_id` from a fresh local port (a room id "lan:<address>" is a LAN room):
// 0, -5 when no local port is free, or the table's `join` answer. On success the model knows the
// room's kind, address and seat count (`max_slots` of 1 or less: the game's).
int np_join_room(LauncherModel* m, const char* lobby_id, const char* password, int max_slots);
// Called while the table reports a pending launch: ends the launcher with Play when it can.
void np_try_launch(LauncherModel* m);
// The local player's name: the signed-in account's handle, else the name typed in.
const char* np_effective_name(LauncherModel* m);
// -1 outside the PlayStation profile; else 1 when memory card 1 can go to a match, 0 when not.
int np_local_memcard_has_card(const LauncherModel* m);

// Puts `text` in the model's one-line netplay status.
void np_set_status(LauncherModel* m, const char* text);
// True when the table has `slot` and it answers nonzero.
bool np_answers(int (*slot)(void*), const HolvanLauncherCNetplayCallbacks* np);
// True when the table reports a signed-in account.
bool np_signed_in(const HolvanLauncherCNetplayCallbacks* np);

// Set once the host's copy of the match settings has been read from the room; cleared whenever the
// settings modal opens or the room view is entered, so the host reads the room once again.
extern bool g_lobby_settings_synced;

// A button the launcher's scripts can find by its label.
bool lobby_button(const char* label, float width = 0);
// A read-only text field whose text can be selected and copied.
void np_copyable_readonly_input(const char* label, char* buffer, size_t size, const LauncherTheme& th);
