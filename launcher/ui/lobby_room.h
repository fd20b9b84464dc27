// lobby_room.h — the lobby room view: the seat tables (players and spectators), the room's status
// lines and notices, the side pane with the room chat, and the modals the room raises (lobby
// settings, incoming seat swap, game image needed, lobby mods, mod files needed).
//
// The view keeps no picture of the room between frames: each frame it rebuilds a `LobbySnapshot`
// from the model's netplay callback table, whose slots may each be null (the room still draws,
// the matching control or text is left out). The footer and the scripted netplay commands use the
// same snapshot. The only state of its own is the time until which incoming seat-swap requests are
// declined without asking. UI thread only, inside an ImGui frame.
#pragma once

#include "launcher/capi/launcher_netplay_capi.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/lobby_seat_row.h"
#include "launcher/ui/netplay_shared.h"

struct LauncherModel;

// One frame's picture of the room.
struct LobbySnapshot {
    HolvanLauncherCNetplayMember members[8];  // seated players by seat
    bool occupied[8];                         // the seat holds a member with a name
    HolvanLauncherCNetplayMember spectators[4];  // by slot minus spectator_first_slot
    bool spectator_occupied[4];
    int seat_count;            // 2..8
    int spectator_seats;       // 0..4
    int spectator_first_slot;  // slot number of spectator seat S1
    int seated;                // occupied player seats
    int not_ready_count;       // seated non-host players holding up the start
    char not_ready_names[160];
    int needs_files_count;  // other players who still have to select files
    char needs_files_text[256];
    int local_missing_count;  // files the local player still has to select
    char local_missing_text[160];
    bool cannot_launch;  // the local game image is not ready
    bool is_host;
    bool link_lobby;  // two linked consoles, two players each
};

// Fills `out` from the table (zeroed first); a null table gives an empty two-seat room.
void np_lobby_snapshot(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* cb, LobbySnapshot* out);

// The room view; nothing unless netplay is offered and the model has a table.
void draw_lobby_room(LauncherModel* m, const LauncherTheme* th);

// The room chat, through the chat panel; `in_tab` leaves out its heading.
void draw_lobby_chat(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
                     bool in_tab);


// Whole seconds (rounded up by one) during which incoming seat swaps are declined, 0 when none;
// `now` is on the UI clock.
int lobby_swap_decline_seconds(double now);
// Starts declining incoming seat swaps for 30 seconds from `now` (the answer "Keep my seat").
void lobby_swap_decline_start(double now);
