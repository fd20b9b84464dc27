// ws_config.h — the widescreen engine's configuration and the display geometry every part of the
// engine asks: target aspect and mode, guard bands, switches and scene predicates; the widening
// margin culling code gets at game code sites, half the game's screen width, the width and origin of
// the picture the game lays out, the gameplay-mode decision, the GTE's per-frame projection
// statistics and screen-point grid, the shutter and fixed frame, and the native-wide geometry (the
// per-side offset, the extra and the presented width).
//
// Frame stamps are the low 32 bits of `s_frame_count`, compared as unsigned differences. Nothing
// here blocks or allocates. Emulation thread only.
#pragma once

#include <cstdint>

#include "runtime/gpu/gpu_display.h"

extern "C" {

// What the engine reads of the GPU and tells it, installed by every GPU reset (ws_attach_gpu).
// The execution core links the engine's site answers without the GPU's objects; before the GPU is
// attached the display is a 320 x 240 one and no split screen is seen, and a precise-NCLIP switch
// set then switches PGXP when the GPU attaches.
struct WsGpuPort {
    void (*display_info)(GpuDisplayInfo* out);
    int32_t (*display_width)(void);  // display_info's width alone
    void (*split_ages)(int* left, int* right);
    void (*sync_target)(void);        // re-synchronise the wide target
    void (*pgxp_rederive)(void);      // PGXP on while anything needs its precise vertices
    void (*reset_scene_hold)(void);
    int (*movie_recent)(void);  // the movie decoder ran in the last 30 frames
};
void ws_gpu_port_install(const WsGpuPort* port);
// The GPU side of the port (widescreen/ws_gpu_port.cpp), attached by every GPU reset.
void ws_attach_gpu(void);
void ws_display_info(GpuDisplayInfo* out);
int ws_movie_recent(void);  // 1 while the movie decoder ran in the last 30 frames
// VBlanks since the left and right halves of a split screen were last drawn (255: not seen).
void ws_split_ages(int* left, int* right);

// Non-zero answer: yes. Installed by game modules.
typedef int (*WsScenePredicate)(void);

// --- Configuration (the GPU's drawing path reads some of these directly) ----------------------
extern int32_t ws_mode;              // 0 off, 1 scaled, 2 native-wide
extern int32_t ws_cfg_num, ws_cfg_den;  // configured display aspect
extern int32_t ws_xnum, ws_xden;     // X ratio of scaled mode (1:1 otherwise)
extern uint32_t ws_anchor_addr;
extern int32_t ws_hud_sprt;
extern int32_t ws_margin_override;   // negative: automatic
extern int32_t ws_cull_guard_pixels, ws_activation_guard_pixels;
extern int32_t ws_precise_nclip_cfg;
extern WsScenePredicate s_ws_world_scene_predicate, s_ws_retained_scene_predicate, s_ws_native_scene_predicate;
// View anchor sources (ws_view.h): a guest camera X, level bounds and activity byte; a manual anchor.
extern uint32_t ws_view_camera_addr, ws_view_min_addr, ws_view_max_addr, ws_view_active_addr;
extern int32_t ws_view_manual;
// 1 while a manual anchor or camera anchoring is configured.
int ws_view_anchor_in_use(void);

// Per-frame GTE statistics; every stamp starts 1000 frames in the past.
struct WsWorldScale {
    uint32_t last, sustained;  // last frame with >= 512 projected vertices; last such frame that followed one
};
extern uint32_t ws_gte_frame, ws_gte_count, ws_gte_prev_verts;
extern WsWorldScale ws_world_scale;
extern uint32_t ws_last_world3d_stamp, ws_sust_world3d_stamp, ws_last_gte_stamp, ws_last_tag_stamp;
extern int32_t ws_gte_sxy_tracking;
extern uint16_t ws_gte_sxy[512 * 1024];

// The current frame stamp.
uint32_t ws_frame(void);
// The GPU's reset and state-image reader: every stamp at `stamp` (now - 1000), the GTE frame at -1.
void ws_config_reset_stamps(uint32_t stamp);
// 1 when the frame is presented at 4:3 (gpu_ws_present_native_43: the game's native-scene predicate,
// else the engine's own native 4:3 decision).
int ws_frame_native_43(void);
// 1 when the configured aspect is wider than 4:3.
int ws_aspect_wider(void);

// --- Setters ------------------------------------------------------------------------------------
// mode 0, 1 or 2; an aspect part <= 0 becomes 4 (num) or 3 (den). Re-synchronises the wide target.
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, uint8_t hud_sprt, int mode);
// The configuration last given (tests and the debug view).
void gpu_ws_configured(int* num, int* den, int* mode);
void gpu_ws_set_margin_override(int px);          // negative: automatic
void gpu_ws_set_cull_guard_pixels(int px);        // clamped to 0..256
void gpu_ws_set_activation_guard_pixels(int px);  // clamped to 0..256
void gpu_ws_set_full_2d(int on);
void gpu_ws_set_gte_game_mode(int on);
int ws_gte_game_mode_enabled(void);  // the GTE game-mode switch as configured
int ws_full_2d_enabled(void);        // the full-2D switch as configured
int ws_force_2d(void);               // PSX_WS_FORCE_2D starts with "1" (read once)
// Also switches PGXP on while anything needs its precise vertices.
void gpu_ws_set_precise_nclip(int on);
// Address as given; count clamped to 0..16.
void gpu_ws_set_gameplay_state_gate(uint32_t address, const uint32_t* values, int count);
void psx_mod_set_world_scene_predicate(WsScenePredicate fn);
void gpu_ws_set_native_scene_predicate(WsScenePredicate fn);
// Also drops the retained scene hold and the world-scale stamps.
void psx_mod_set_retained_scene_predicate(WsScenePredicate fn);
void gpu_ws_set_shutter_open(uint32_t q16);  // at most 0x10000 (fully open)
int gpu_ws_set_fixed_frame(int on);          // returns the new value
// The last presented wide frame's per-side margin and total width (kept when either is <= 0).
void gpu_ws_note_wide_present(int margin, int width);
int gpu_ws_set_gte_sxy_tracking(int on);
// GPU start-up (gpu_init): the shutter, the fixed frame and the last presented wide frame, which
// belongs to the session before.
void ws_set_shutter_q16(int32_t q16);
void ws_set_fixed_frame(int on);
void ws_forget_wide_present(void);

// --- Queries ------------------------------------------------------------------------------------
int32_t psx_ws_x_margin(void);  // the widening margin M, in pixels of the game's screen
int ws_cull_half_width(void);
int ws_disp_w(void);
int gpu_ws_display_width(void);  // the same as ws_disp_w, for the presenters
// The X origin the game's picture is laid out at: the split viewport's shared origin (ws_split.h),
// the same on every netplay peer, else 0. The presented half's is gpu_ws_netplay_local_viewport_base_x.
int ws_disp_x(void);
int ws_game_mode(void);
// The GTE projected `count` vertices (1 for RTPS, 3 for RTPT), and pushed the screen point (x, y).
void psx_ws_note_gte_project(uint32_t count);
uint64_t psx_ws_gte_projection_count(void);
void gpu_ws_note_gte_sxy(int x, int y);
int gpu_ws_gte_sxy_recent(int x, int y);  // projected within the last 8 frames
uint32_t gpu_ws_shutter_open(void);       // Q16 open fraction
// The fixed-frame margin and total width; 0 (outputs untouched) when no fixed frame applies.
int gpu_ws_fixed_frame_geometry(int* margin, int* width);
int gpu_ws_precise_nclip_enabled(void);
int ws_precise_nclip_enabled(void);  // the configured switch (it keeps PGXP on)

// --- Native-wide geometry -------------------------------------------------------------------------
int ws_nw_configured_offset(void);  // per-side margin for the configured aspect, whatever the scene
int gpu_ws_configured_x_reveal(void);
int ws_nw_offset(void);         // the offset while native-wide applies, else 0
int ws_nw_extra(void);          // twice that
int ws_nw_present_width(void);  // width of the presented wide picture
int ws_native_wide_active(void);

}  // extern "C"
