// mod_widescreen.cpp — the widescreen functions of the mod interface (see mod_widescreen.h).
#include "runtime/mods/mod_widescreen.h"

#include "runtime/gpu/widescreen/ws_backdrop.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_tags.h"
#include "runtime/gpu/widescreen/ws_view.h"

extern "C" {

// The arguments are left unnamed because nothing reads them: callers at different sites get the
// same margin.
int psx_mod_widescreen_x_margin(uint64_t, uint64_t, uint64_t, uint64_t) { return psx_ws_x_margin(); }
int psx_mod_widescreen_view_x_margin(void) { return gpu_ws_configured_x_reveal(); }
void psx_mod_set_widescreen_view_anchor(int on, int anchor) { gpu_ws_set_manual_view_anchor(on, anchor); }
// No clamping happens here; the upper limit stated in the header is left to the engine.
void psx_mod_set_widescreen_shutter(uint32_t amount) { gpu_ws_set_shutter_open(amount); }
uint32_t psx_mod_widescreen_shutter(void) { return gpu_ws_shutter_open(); }
int psx_mod_set_widescreen_fixed_frame(int on) { return gpu_ws_set_fixed_frame(on); }
void psx_mod_tag_hud_primitive(uint32_t packet, int side) { gpu_ws_tag_hud_primitive(packet, side); }
// The engine names are nearly alike: `gpu_ws_tag_hud_prim` takes an anchor,
// `gpu_ws_tag_hud_primitive` above takes a side. Both are called with a packet and an int, so
// mixing them up would not show in the argument lists.
void psx_mod_anchor_hud_primitive(uint32_t packet, int anchor) { gpu_ws_tag_hud_prim(packet, anchor); }
void psx_mod_anchor_hud_primitive_projected(uint32_t packet, int anchor) {
    gpu_ws_tag_hud_prim_projected(packet, anchor);
}
int psx_mod_set_gte_sxy_tracking(int on) { return gpu_ws_set_gte_sxy_tracking(on); }
int psx_mod_gte_sxy_recent(int x, int y) { return gpu_ws_gte_sxy_recent(x, y); }
void psx_mod_tag_screen_mask_quad(uint32_t packet) { gpu_ws_tag_screen_mask_quad(packet); }
void psx_mod_tag_reveal_edge_quad(uint32_t packet, int edge) { gpu_ws_tag_reveal_edge_quad(packet, edge); }
// The engine scales a radial mask; the mod interface tags it at its drawn size.
void psx_mod_tag_radial_screen_mask_quad(uint32_t packet) { gpu_ws_tag_radial_screen_mask_quad(packet, 1.0f); }
void psx_mod_tag_world_primitive(uint32_t packet, int flag) { gpu_ws_tag_world_primitive(packet, flag); }
void psx_mod_tag_feedback_rect(uint32_t packet) { gpu_ws_tag_feedback_rect(packet); }
int psx_mod_set_adaptive_backdrop_preload(int on) { return gpu_ws_set_adaptive_backdrop_preload(on); }

// Nothing records what a mod changed, so each setting is put back unconditionally, and a new
// setter that must not carry over needs its own line here.
void mod_widescreen_reset_session(void) {
    // Null removes the callbacks first; one left registered could be called in a session whose
    // mods never set it.
    psx_mod_set_world_scene_predicate(nullptr);
    psx_mod_set_retained_scene_predicate(nullptr);
    gpu_ws_set_adaptive_backdrop_preload(0);
    gpu_ws_set_manual_view_anchor(0, 0);
    gpu_ws_set_gte_sxy_tracking(0);
}

}  // extern "C"
