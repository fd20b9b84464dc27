// netplay_mode_page.h — the netplay mode page (LAN / Direct IP or online), the lobby list, and the
// routines of those screens: joining the selected room, lobby error codes as status lines, the
// blocked-players list sent to the lobby, the player-name prompt and the local player's seat. The
// routines every netplay screen shares are in netplay_shared.h.
//
// Everything goes through the model's netplay callback table; a missing slot is skipped. Outcomes
// go to the model's one-line `np_status` (the name and room-name rejections to the prompts' own
// fields). UI thread only.
#pragma once

#include "launcher/capi/launcher_netplay_capi.h"
#include "launcher/ui/netplay_shared.h"

struct LauncherModel;
struct LauncherTheme;


// Keeps the view on the room (view 7) while this side is in one, and back on the lobby list once
// it is not; the view router calls it at the top of each frame.
void np_follow_lobby(LauncherModel* m);
// View 8: the two mode cards and the sign-in line.
void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme& th);
// One clickable card (width × 150, then a gap); true on the frame it is clicked.
bool np_mode_card(const LauncherTheme& th, const char* id, const char* title, const char* body, float width,
                  bool online);
// View 3: the room table and, online, the players online.
void draw_netplay(LauncherModel* m, const LauncherTheme& th);

// Joins the room at `selected_room` (a locked room opens the password prompt instead).
void np_join_selected(LauncherModel* m);
// Consumes one pending lobby error of `np` into the model's status or prompts.
void np_ingest_last_error(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* np);
// Sends the blocked-players list once per connection and again whenever it changes.
void np_push_blocks(LauncherModel* m);
// Opens the player-name prompt prefilled with the effective name.
void np_open_name_modal(LauncherModel* m);
// The local player's seat in the current room, 0 when it cannot be told.
int np_guess_local_seat(const LauncherModel* m);

// Tests: the clock the mode page measures the quiet sign-in and the LAN list's rescans by (null:
// ImGui's time).
void np_set_clock_for_test(double (*clock)());
// Tests: forgets the once-per-process and once-per-connection memories of these screens.
void np_reset_for_test();
