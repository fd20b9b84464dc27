// ws_bg2d.h — background columns: games that draw 2D background planes from a tile map copy the
// visible 16-pixel tile columns into a ring in guest memory each frame and emit one packet per
// column. On a widened screen they must emit more columns, start further left, stream new columns
// earlier and allow more packets; the hooks here give game code (compiled sites, game modules) the
// widened values. Each layer's view keeps a margin from showing past the ends of its map.
//
// A game module may instead build its own background packets in a host arena in guest memory
// (32-byte nodes, marker word at offset 28); the drawing path recognises them (ws_bg2d_host_packet,
// widescreen_gpu.h). For one sibling title the engine can also refill the widened ring columns
// from the map itself ("freshfix"); every such write goes through psx_host_write_half.
//
// Every hook answers the game's own value unless the widening applies: no host arena, native-wide
// applies and the display is at most 384 wide. Guest words are read through the bus; nothing is
// reported. Emulation thread only.
#pragma once

#include <cstdint>

#include "runtime/gpu/widescreen/ws_view.h"

extern "C" {

// The host arena's marker (the characters "QMHP"); one more also carries a texture bank.
inline constexpr uint32_t kWsBg2dArenaMarker = 0x514D4850u;

extern uint32_t g_bg2d_layer_base, g_bg2d_ring_base, g_bg2d_map_size_addr, g_bg2d_layer_stride_addr;
extern uint32_t g_bg2d_ring_cols, g_bg2d_layer_count, g_bg2d_layer_struct_stride, g_bg2d_packet_cap;
extern uint32_t g_bg2d_parent_links, g_bg2d_native_cols;
extern int32_t ws_view_layer;  // the layer being bracketed, -1 none
extern uint32_t ws_view_independent_mask;
extern uint32_t g_tolq_freshfix, g_tolq_refill_frame, g_tolq_void_generation;
extern int32_t g_tolq_refill_cols;

// --- Hooks (game code) ----------------------------------------------------------------------------
int32_t psx_ws_bg2d_cols(int32_t n);
int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask);
int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_bg2d_stream_left(int32_t x);
int32_t psx_ws_bg2d_stream_right(int32_t x);
int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap);
int32_t psx_ws_tolq_bg_cols(int32_t n);
int32_t psx_ws_tolq_bg_startcol(int32_t col);
int32_t psx_ws_tolq_bg_startx(int32_t x);
int32_t psx_ws_tolq_bg_stream_left(int32_t x);
int32_t psx_ws_tolq_bg_stream_right(int32_t x);
int32_t psx_ws_tolq_bg_undercap(int32_t count);
uint32_t psx_ws_tolq_bg_bufbase(uint32_t address);
void psx_ws_tolq_bg_refill_all(void);
void psx_ws_tolq_bg_stage_init(void);

// --- Layers ---------------------------------------------------------------------------------------
// The view of a layer: the frame's base view, narrowed so that neither margin shows past the map.
void ws_bg2d_layer_view(WsView* out, int layer);
void gpu_ws_bg2d_begin_view_layer(int layer, uint32_t packet_addr, uint32_t independent_mask);
void gpu_ws_bg2d_end_view_layer(int layer, uint32_t last_packet_addr);
// The display width when a view was written to `out`, else 0.
int gpu_ws_bg2d_get_view(int layer, WsView* out);

// --- Setters --------------------------------------------------------------------------------------
// The arena is kept only when base is 32-byte aligned and size at least 32; otherwise it is off.
void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size);
int gpu_ws_bg2d_set_parent_links(int on);
int gpu_ws_tolq_set_freshfix(int on);
int gpu_ws_tolq_freshfix_get(void);
int gpu_ws_tolq_refill_cols(void);
// Compares the native columns of every layer with the map: cells compared; differing entries to
// *mismatches when given.
int gpu_ws_tolq_validate(int* mismatches);

}  // extern "C"
