// ws_diag.h — widescreen diagnostics: a snapshot of the engine's per-frame decisions and counters
// (WsDebugInfo) for the frame loop and the debug server, and the census of drawing commands (see
// WsCensusRecord in widescreen_gpu.h), switched on and dumped to a CSV file.
//
// The census ring is allocated on first use and kept; recording costs one slot write per drawing
// command while on. Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

struct WsDebugInfo {
    int32_t scaled;         // scaled mode squeezes x (xnum != xden)
    int32_t scaled_active;  // ... and the frame is not native 4:3
    int32_t game_mode;
    int32_t native_43;  // 0 with widescreen off, else the game's predicate or the engine's decision
    int32_t x_margin, activation_margin;
    int32_t xnum, xden, mode;
    int32_t nw_extra;  // both native-wide margins while native-wide applies
    int32_t view_enabled;
    int32_t view[5];  // reveal_left, reveal_right, shift, fill_left, fill_right
    uint64_t frame;
    uint32_t bg2d_host_generation, last_tag_stamp, last_3d_stamp, gte_prev_verts;
    uint32_t sust_world3d_stamp, ovh_prev, sust_ovh_stamp;
    int32_t auto_ui_squash, auto_ui_in_place, auto_ui_dense;
    int32_t ui_prepass_rank;  // -1: none
    uint64_t auto_ui_candidates, auto_ui_transforms;
    uint64_t cone_calls, cone_43_identity, cone_vanilla_keep, cone_visible_keep, cone_guard_keep,
        cone_hysteresis_keep, cone_outside_reject, cone_queue_reject;
    uint32_t cone_queue_highwater[3];
    uint64_t angle_calls, angle_43_identity;
    int32_t angle_max_vanilla, angle_max_widened;
    int32_t backdrop_sustained;  // a sustained backdrop report that still vetoes widescreen
    uint32_t bdx_frame, bdx_rects, bdx_last_hit, bdx_canonical, bdx_hit;
    int32_t bdx_min_x, bdx_max_x, bdx_offset;
    uint32_t bdx_coverage, bdx_left, bdx_right;
    uint64_t bdx_evaluations, bdx_hits;
};

// Fills the snapshot; a null pointer is ignored.
void gpu_ws_get_debug(WsDebugInfo* out);

// Stores on != 0 and returns it.
int gpu_ws_census_set(int on);
// Records ever written (record n lives in slot n & 0x1FFFFF).
uint64_t gpu_ws_census_seq(void);
// Writes the kept records whose frame lies in [first_frame, last_frame], oldest first, to `path`
// (a header line, then one row each); the number of rows, 0 when nothing was ever recorded (no
// file is written then), -1 when the file cannot be opened or written.
int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path);

}  // extern "C"
