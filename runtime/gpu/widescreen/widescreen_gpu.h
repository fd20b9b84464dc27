// widescreen_gpu.h — what the GPU command processor asks and tells the widescreen engine.
//
// The GPU's reset clears the engine's scene tracking and packet tags; GP1 records the framebuffer
// bases the guest displays; the GP0 execution asks for the current and per-packet view, the display
// edges in drawing coordinates and the drawing-area bounds that decide what is drawn, and tells the
// engine of drawing-area changes. Emulation thread only.
//
// The implementation behind this header is, for now, the least form (widescreen_gpu_least.cpp,
// widescreen_list_least.cpp for the linked-list notes, and
// widescreen_least.cpp for gpu_ws_present_native_43, which the GTE asks as well):
// widescreen is off (`ws_mode` 0), no view source is configured, no packet is tagged, the display
// starts at drawing x 0 and is as wide as the GPU displays, and the drawing-area tests use the
// drawing area as it is.
#pragma once

#include <cstdint>

extern "C" {

extern int32_t ws_mode;  // 0 off, 1 scaled, 2 native-wide
// The framebuffer x origins the guest displayed most recently (GP1 05h records them), oldest first.
extern int32_t ws_fb_base[4];
extern int32_t ws_fb_n;
// View sources: a guest camera address, a manual view, the host background arena's size.
extern uint32_t ws_view_camera_addr;
extern int32_t ws_view_manual;
extern uint32_t g_bg2d_host_size;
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

// Reset of the GPU: the scene latch and record, frame stamps at `stamp`, markers -1, counters 0;
// then every packet tag table invalidated; then the scene hold and the movie-frame cache.
void ws_gpu_reset_scene_tracking(uint32_t stamp);
void ws_gpu_invalidate_tags(void);
void ws_gpu_reset_scene_hold(void);
// Start-up: the widescreen shutter (Q16, 0x10000 fully open) and fixed-frame mode.
void ws_set_shutter_q16(int32_t q16);
void ws_set_fixed_frame(int on);
int ws_clear_reveal_enabled(void);

int gpu_ws_present_native_43(void);
int ws_disp_x(void);
int ws_disp_w(void);
int ws_nw_offset(void);
int ws_view_enabled(void);
// Three view integers handed to gr_wide_set_view after the enabled flag.
void ws_view_current(int32_t view[3]);
void ws_view_packet(int32_t view[3]);
int psx_ws_prim_is_tagged(void);
// 1 when the primitive role table marks the packet with this key as a view packet (this frame or
// the two before).
int ws_role_is_view_packet(uint32_t packet_key);
// 1 when the current packet has an explicit HUD anchor (side in *anchor: negative left).
int ws_explicit_hud_anchor_ex(int32_t* anchor, int32_t* extra);
void split_trace_note_draw_area(void);
void ws_nw_sync_target(void);

// GPU linked lists: the DMA's notes as a list starts and ends, the step walker's per-node notes, the
// nodes of a list collected by native submission, and the walker's ordering-table rank handed back
// after a machine-state load. The DMA relies on no effect of them.
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_prepass_linked_list(uint32_t start);
void gpu_ws_restore_linked_list_rank(int32_t rank);
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t count);
void gpu_ws_native_list_begin(void);
void gpu_ws_native_list_node(uint32_t address, uint32_t header, const uint32_t* words);
void gpu_ws_native_list_end(void);
// What the least form keeps of those notes (counts, the last prepass start and restored rank).
struct WsListNotes {
    uint64_t begins, ends, prepasses, restores, headers, nodes, native_nodes;
    uint32_t last_prepass_start;
    int32_t last_rank;
};
void gpu_ws_list_notes(WsListNotes* out);
void gpu_ws_list_notes_reset(void);
int ws_local_viewport_draw_target(int32_t* x);

// Drawing-area bounds in drawing coordinates, widened in native-wide mode.
void draw_area_host_x_bounds(int32_t* left, int32_t* right);
int draw_area_out_bbox(const int32_t xs[3], const int32_t ys[3]);
int draw_area_out_rect(int32_t x, int32_t y, int32_t w, int32_t h);

}  // extern "C"
