// widescreen_gpu.h — what the GPU command processor asks and tells the widescreen engine.
//
// The GPU's reset clears the engine's scene tracking and packet tags; GP1 records the framebuffer
// bases the guest displays; the GP0 execution asks for the current and per-packet view, the display
// edges in drawing coordinates and the drawing-area bounds that decide what is drawn, and tells the
// engine of drawing-area changes. Emulation thread only.
//
// The configuration, split-screen and view parts, primitive tags, the auto-UI prepass and
// placement and the HUD anchors come with this header (ws_config.h, ws_split.h, ws_view.h,
// ws_tags.h, ws_ui_prepass.h, ws_ui_group.h, ws_hud.h); native-wide drawing comes from
// ws_native_wide.cpp, the native 4:3 decision from ws_native43.cpp and backdrop detection
// from ws_backdrop.cpp (ws_backdrop.h). The census is switched and dumped through ws_diag.h. The
// background layers are, for now, the least form (widescreen_gpu_least.cpp): no host background
// arena is built.
#pragma once

#include <cstdint>

#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_hud.h"
#include "runtime/gpu/widescreen/ws_split.h"
#include "runtime/gpu/widescreen/ws_tags.h"
#include "runtime/gpu/widescreen/ws_ui_group.h"
#include "runtime/gpu/widescreen/ws_ui_prepass.h"
#include "runtime/gpu/widescreen/ws_view.h"

extern "C" {

// The framebuffer x origins the guest displayed most recently (GP1 05h records them), oldest first.
extern int32_t ws_fb_base[4];
extern int32_t ws_fb_n;

// Changes whenever the host background arena is rebuilt.
extern uint32_t g_bg2d_host_generation;
// Guest address range [lo, hi) of left-HUD packets in native-wide mode (they get the empty view).
extern uint32_t ws_nw_left_hud_packet_lo;
extern uint32_t ws_nw_left_hud_packet_hi;
// Margin clears per drawing-area top row: the frame + 1 and the arena generation of the last one.
extern uint32_t clear_frame[512];
extern uint32_t clear_generation[512];

// The diagnostic census of drawing commands: while switched on, the GPU's execution writes one record
// per drawing command, in turn at index (seq & 0x1FFFFF) of a buffer of 2,097,152 records that it
// allocates zeroed on first use (an allocation failure switches the census off).
struct WsCensusRecord {
    uint32_t frame;
    uint32_t source;
    uint16_t scratch_176, scratch_186;  // guest half-words at 0x1F800176 and 0x1F800186
    int16_t x, y;                       // the first vertex as decoded, before the drawing offset
    int16_t min_x, max_x;               // of a polygon's vertices, else the first vertex x
    uint16_t draw_area_left;
    uint8_t command;
    uint8_t tagged;
};
static_assert(sizeof(WsCensusRecord) == 24, "census records are 24 bytes");
inline constexpr uint32_t kWsCensusRecords = 2097152;
extern int32_t ws_census_on;
extern WsCensusRecord* ws_census;
extern uint64_t ws_census_seq;

// The native-wide backdrop detector: per frame, the textured rectangles drawn before the first
// polygon or line are accumulated on a grid of 8-pixel columns and at most 32 bands (the drawing
// path fills it); ws_bdx_evaluate scores it (ws_backdrop.cpp). A frame whose rectangles cover at
// least 90 % of the 4:3 area without continuing into the margins shows a 4:3 backdrop (a hit);
// two hits at most six frames apart make the report sustained.
struct WsBackdropDetector {
    int32_t frame, active, pending;
    int32_t disp_w, disp_h, offset;
    int32_t origin_x, columns, band_h, bands;
    int32_t min_x, max_x, rects;
    int32_t column_bands[1024];  // bit b set: band b of the column is covered
    // The last evaluation: its frame, rectangles, extent and offset, flags and percentages.
    uint32_t eval_frame, eval_rects;
    int32_t eval_min_x, eval_max_x, eval_offset;
    uint32_t canonical, hit, coverage, left_coverage, right_coverage;
    uint32_t seen, sustained, last_hit_frame, sustained_frame;
    uint64_t evaluations, hits;
};
extern WsBackdropDetector ws_bdx;
void ws_bdx_evaluate(void);
int psx_ws_prim_in_backdrop(void);
uint32_t ws_bg2d_host_packet(void);

// Reset of the GPU: the scene latch and record, frame stamps at `stamp`, markers -1, counters 0;
// then every packet tag table invalidated; then the scene hold and the movie-frame cache.
void ws_gpu_reset_scene_tracking(uint32_t stamp);
void ws_gpu_reset_scene_hold(void);
int ws_clear_reveal_enabled(void);

int gpu_ws_present_native_43(void);
// Native-wide rendering asks: the background needs the whole wide picture composited (a wider aspect
// with background tags or a phase or flat backdrop in use), and whether the flat-backdrop switch lets
// every untextured primitive through the backdrop gate.
int gpu_ws_background_requires_full_composite(void);
int gpu_ws_nw_flat_backdrop_enabled(void);
// > 0: the stretch percentage of textured-edge backdrops (the engine's textured-edges setting).
extern int g_ws_tex_edge_pct;
void ws_nw_sync_target(void);

// Render-pass checkpoints: the engine's per-frame presentation state (backdrop grid and phase, tag
// tables and roles, the auto-UI prepass, the native 4:3 latch, hold and stamps; ws_pass_state.cpp)
// copied out before a pass and back after it, and the scene-classification state handed back to
// the scene tracker.
uint32_t ws_pass_state_bytes(void);
void ws_pass_state_save(uint8_t* out);
void ws_pass_state_restore(const uint8_t* in);
void gpu_pass_scene_transfer(void);

// --- Primitive transforms and tests, asked by the polygon, line and rectangle commands ------------
// The host background arena: its guest base and size (0: none).
extern uint32_t g_bg2d_host_size;
extern uint32_t g_bg2d_host_base;
// 1 when the triangle of vertices a, 1 and b is too large to draw.
int gpu_triangle_rejected(const int32_t xs[], const int32_t ys[], int a, int b);
int native_wide_projective_draw(void);
void ws_nw_backdrop_stretch_quad(int32_t xs[4], int32_t ys[4]);
int ws_nw_radial_mask_transform(int32_t xs[4], int32_t ys[4]);
void ws_nw_hud_shift_vertices(int32_t* xs, int n);
int ws_nw_hud_shift(int32_t x, int32_t w);
int ws_nw_reveal_edges(int words);
void ws_repeat_textured_rect_reveal(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t clut_x,
                                    int32_t clut_y);

int draw_area_out_bbox(const int32_t xs[3], const int32_t ys[3]);
int draw_area_out_rect(int32_t x, int32_t y, int32_t w, int32_t h);

}  // extern "C"
