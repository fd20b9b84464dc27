// mod_pad_transform.h — pad transforms: a mod rewrites the pad frame the host assembled (for example
// turning a digital pad into an analog one).
//
// One transform per player (0 and 1). Every registration and every result is checked; an invalid
// result, and the first frame after a transform is removed, deliver the neutral output.
// Callers: the mod runtime (install, reset, initial type), the frame loop through the external pad
// resolution (run). Main thread only.
#pragma once

#include <cstdint>

#include "vudede_pad.h"

extern "C" {

// Null reg removes the transform. 1 on success; 0 for player >= 2 or a refused registration (logged).
int psx_mod_set_pad_transform(uint32_t player, const VUDEdePadTransform* reg);
// The installed registration's initial type, 0xFFFFFFFF when none.
uint32_t mod_pad_transform_initial_type(uint32_t player);
void mod_pad_transform_reset(void);
// 1 when out holds this frame's output (the transform's, or neutral); 0 when the caller keeps its pad.
int mod_pad_transform_run(uint32_t player, const VUDEdePadFrame* frame, const VUDEdePadOutput* previous,
                          VUDEdePadOutput* out);

}  // extern "C"
