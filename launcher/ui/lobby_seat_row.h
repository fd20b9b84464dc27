// lobby_seat_row.h — one row of a lobby room's seat table: the seat label, the player's flag, name
// and player menu, the status with its tooltip, the latency, the kick button, the drag handle
// through which players move between seats and tables, and on P2's row the memory-card icon with
// which a guest brings their own card into the match.
//
// The row reads its member from the room's snapshot and acts through the netplay callback table;
// every refused or impossible seat action leaves one line in the model's `np_status`. The seating
// shown changes only when the room reports it. UI thread only, inside a table of six columns.
#pragma once

#include "launcher/launcher_theme.h"
#include "launcher/capi/launcher_netplay_capi.h"

struct LauncherModel;

// One seat table as a row sees it: the row's slot is first_slot + row, its label prefix + row + 1.
struct LobbySeatView {
    const HolvanLauncherCNetplayMember* members;
    const bool* occupied;
    int count;
    int first_slot;
    bool spectators;
    const char* prefix;
};

// Text colours a row uses, by role.
enum LobbyTone { LOBBY_TONE_GOOD, LOBBY_TONE_WARN, LOBBY_TONE_MUTED };

struct LobbySeatStatus {
    const char* text;
    LobbyTone tone;
};

// The status column of an occupied row.
LobbySeatStatus lobby_seat_status(const HolvanLauncherCNetplayMember& member, bool spectator_table);

// The status tooltip of an occupied row, written to `out` (empty when none).
void lobby_seat_status_tooltip(LauncherModel* m, const HolvanLauncherCNetplayMember& member, bool spectator_table,
                               char* out, size_t size);

// Whether an occupied row can be dragged by the local player.
bool lobby_seat_draggable(const HolvanLauncherCNetplayCallbacks* cb, const HolvanLauncherCNetplayMember& member,
                          bool is_host);

// A "NETPLAY_MEMBER_SLOT" drop of slot `src` onto row `row` of `view`: moves, asks to swap or
// reports in `np_status` why not. `views` are all tables of the room (the source is looked up
// there); a source slot in none of them, or a drop onto itself, does nothing.
void lobby_seat_drop(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* cb, const LobbySeatView& view, int row,
                     const LobbySeatView* views, int view_count, bool is_host, int src);

void draw_lobby_seat_row(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
                         const LobbySeatView& view, int row, const LobbySeatView* views, int view_count, bool is_host,
                         float line_height);
