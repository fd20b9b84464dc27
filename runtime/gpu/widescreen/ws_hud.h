// ws_hud.h — HUD anchors and screen-tag transforms: the lookups that find the tag of the command
// being executed (a HUD anchor's side, a screen-packet or sprite tag's anchor X, a stretch), and the
// transforms that apply them in scaled mode (ratio ws_xnum:ws_xden): screen-tagged quads,
// fixed-size sprites and the shift of HUD elements drawn through the projected path.
//
// Scaling v about A is A + (N (v - A) + h) / D, h = D/2 with the sign of v - A, truncating. Every
// lookup that finds nothing, or a stale or mismatched tag, answers 0 or null. Emulation thread only.
#pragma once

#include <cstdint>

#include "runtime/gpu/widescreen/ws_tags.h"

extern "C" {

// v scaled about `anchor` by ws_xnum:ws_xden, and a width scaled (never below 1).
int32_t ws_scale_about(int32_t v, int32_t anchor);
int32_t ws_scale_width(int32_t width);

// 1 with the side (-1, 0, +1) and projected flag of the fresh HUD anchor tag of the current
// command; counts hit, stale and guard_mismatch in the HUD tag statistics.
int ws_explicit_hud_anchor_ex(int32_t* side, int32_t* projected);
// The X shift of a projected HUD element anchored at `anchor_x` (0 at 1:1).
int32_t ws_projected_hud_shift(int32_t anchor_x);
// 1 with the anchor X of the fresh screen-packet or sprite tag of the current command.
int ws_tagged_anchor(int32_t* anchor_x);
// The hashed screen-packet tag of the current command in scaled mode, or null.
const WsScreenTag* ws_screen_tag(void);
// Scales (or stretches) the four X values of a screen-tagged quad in place.
void ws_screen_transform_quad(int32_t xs[4]);
// 1x1, 8x8 and 16x16 sprites: the new width when the sprite was placed, else 0.
int ws_sprt_fixed_transform(int32_t* x, int32_t* y, int32_t width, int32_t* height);

}  // extern "C"
