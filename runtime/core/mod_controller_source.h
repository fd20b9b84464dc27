// mod_controller_source.h — controller sources: a mod replaces a player's input with a state it
// computes each frame.
//
// The registry keeps one source per player (0 and 1), calls it at most once per frame, checks every
// state it hands back and delivers the neutral state instead of an invalid one. Removing a source
// always costs exactly one "released" neutral frame before the player's own pad returns.
// Callers: the mod runtime (install, connect, reset), the frame loop (begin frame, sample through
// the external pad resolution). Main thread only.
#pragma once

#include <cstdint>

#include "vudede_pad.h"

extern "C" {

// Fills state for this frame; nonzero when it did.
typedef int (*PsxModControllerSourceFn)(uint32_t player, VUDEdeControllerState* state);

int psx_mod_set_controller_source(uint32_t player, PsxModControllerSourceFn fn);
int psx_mod_set_controller_source_connected(uint32_t player, uint32_t connected);
int mod_controller_source_present(uint32_t player);
int mod_controller_source_connected(uint32_t player);
void mod_controller_source_begin_frame(void);
void mod_controller_source_reset(void);
// 1 with this frame's state (and *released = 1 for the neutral frame owed after a removal); 0 when
// the player has no source and nothing is owed, or for a null state or a player above 1.
int mod_controller_source_sample(uint32_t player, VUDEdeControllerState* state, int* released);

}  // extern "C"

inline constexpr VUDEdeControllerState kVudedeNeutralControllerState{28, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 1};
