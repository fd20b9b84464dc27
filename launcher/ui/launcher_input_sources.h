// launcher_input_sources.h — the list of input sources under a player's source combo: None, the
// keyboard (player 1 optionally with the mouse), the gamepads and, on the PlayStation, the PS1
// Mouse and the GunCon. Entries another player holds are disabled; every choice goes through the
// controller model (launcher_controllers.h) and, on the PlayStation, reloads the player's
// bindings and the chosen pad's saved profile (launcher_binds.h).
//
// The PlayStation list names every gamepad remembered in input.ini first ("(disconnected)" when
// it is not plugged in), then the player's own pad, then the other connected pads; at most 32
// rows, each GUID once. `g_pads` / `g_pad_count` are the connected pads of this frame, refreshed
// by the launcher loop before it draws. UI thread, inside an open combo.
#pragma once

#include "launcher/input/launcher_input.h"

struct LauncherModel;

extern LauncherPadInfo g_pads[LAUNCHER_INPUT_SLOTS];
extern int g_pad_count;

// The shoulder presses of this frame over every connected pad (ImGui 1.86 has no gamepad keys),
// for the player-tab cycling; `launcher_pads_frame` fills them after the poll.
struct LauncherPadEdges {
    bool r1_pressed, l1_pressed, face_left_held;
};
extern LauncherPadEdges g_pad_edges;
// Takes the loop's poll of this frame into g_pads and works out g_pad_edges from SDL's pad state.
void launcher_pads_frame(const LauncherPadInfo* pads, int count);

// Draws the choices for seat 0..7 (seat 0 is player 1).
void draw_source_selectables(LauncherModel* m, int seat);
