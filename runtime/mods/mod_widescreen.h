// mod_widescreen.h — the widescreen and HUD functions of the mod interface that mods and game
// modules call: each forwards its arguments unchanged to the widescreen engine (runtime/gpu/
// widescreen/) and answers its result. Packet addresses are guest addresses of GPU primitive packets.
// Session start calls mod_widescreen_reset_session before plugins activate, so every setting here
// lasts one session. Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

// The widened X margin in pixels that cull comparisons use (0 while widescreen is off). The four
// values of the caller's site query are accepted for the interface's sake: the engine's margin
// depends on its configuration alone.
int psx_mod_widescreen_x_margin(uint64_t a, uint64_t b, uint64_t c, uint64_t d);
// The X reveal width of the widened frame in native-wide mode, else 0.
int psx_mod_widescreen_view_x_margin(void);
// A manual view anchor on or off (clamped to the configured native-wide offset).
void psx_mod_set_widescreen_view_anchor(int on, int anchor);
// How far the wide output is open for the frame, 0..0x10000 (larger values are 0x10000).
void psx_mod_set_widescreen_shutter(uint32_t amount);
uint32_t psx_mod_widescreen_shutter(void);
// Fixed-frame wide presentation; answers the new state.
int psx_mod_set_widescreen_fixed_frame(int on);
// Tags a primitive packet as HUD (side), and the next primitive matching a packet's command words as
// HUD with an anchor (the projected form for GTE-projected primitives).
void psx_mod_tag_hud_primitive(uint32_t packet, int side);
void psx_mod_anchor_hud_primitive(uint32_t packet, int anchor);
void psx_mod_anchor_hud_primitive_projected(uint32_t packet, int anchor);
// GTE screen-point tracking; the query answers 1 when the GTE projected (x, y) within 8 frames.
int psx_mod_set_gte_sxy_tracking(int on);
int psx_mod_gte_sxy_recent(int x, int y);
// Roles of quads and rectangles in native-wide presentation (nothing outside that mode): a screen
// mask, a reveal edge (1 left, 2 right, 3 both), a radial screen mask at its own size, world
// geometry (flag), a framebuffer-copy rectangle.
void psx_mod_tag_screen_mask_quad(uint32_t packet);
void psx_mod_tag_reveal_edge_quad(uint32_t packet, int edge);
void psx_mod_tag_radial_screen_mask_quad(uint32_t packet);
void psx_mod_tag_world_primitive(uint32_t packet, int flag);
void psx_mod_tag_feedback_rect(uint32_t packet);
// Adaptive backdrop preloading on (non-zero) or off: the engine's backdrop bounds widen by the
// widescreen margin. The new backdrop margin mode (-2 on, 0 off).
int psx_mod_set_adaptive_backdrop_preload(int on);

// What a mod may have set in an earlier session, taken back: the world-scene and retained-scene
// predicates removed; adaptive backdrop preloading, the manual view anchor and GTE screen-point
// tracking off.
void mod_widescreen_reset_session(void);

}  // extern "C"
