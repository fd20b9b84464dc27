// ws_split.h — split-screen and netplay local viewports: the per-frame trace of drawing areas that
// recognises a vertically split screen, the netplay local-viewport mode (the local player's half
// presented widened), its layout, the drawing targets, the divider between the halves, the width
// sites of scaled mode, and the local-view switches of local-view render passes.
//
// The split trace itself is GPU state (g_gpu_split: saved with the GPU's image, rolled at VBlank).
// Emulation thread only.
#pragma once

#include <cstdint>

#include "runtime/gpu/gpu_present.h"

extern "C" {

extern int32_t ws_local_viewport_cfg;
extern int32_t ws_local_viewport_slot;    // 1: the local player is the right-hand one
extern int32_t ws_local_viewport_native;  // native-wide rendering inside the local viewport
extern uint32_t ws_local_viewport_state_addr;
extern int32_t ws_local_viewport_state_value_count;
extern uint32_t ws_local_viewport_state_values[16];
extern int32_t ws_local_view_only, ws_local_view_scope;

// After every drawing-area change (GP0 E3h/E4h).
void split_trace_note_draw_area(void);
// Both halves drawn within the last 8 VBlanks.
int ws_split_recent(void);
// The split-screen state gate: no address or no values, or the guest word is one of the values.
int ws_split_state_gate(void);
// The local split-screen viewport applies (mode 2, wider aspect, split recent, gate passes).
int ws_local_viewport_gate(void);
// The gate, then the layout of the current display; each output optional. 0 when either fails.
int ws_local_viewport_layout(int32_t* x, int32_t* half, int32_t* wide, int32_t* pad);
// The same layout with the origin every netplay peer shares, the left half's (as slot 0 and a game
// without a session lay out). What the guest stores and what reaches VRAM is placed with it, so that
// it does not depend on which half this machine shows; the presented picture follows the local slot.
int ws_shared_viewport_layout(int32_t* x, int32_t* half, int32_t* wide, int32_t* pad);
// W widened to the configured aspect (rounded to nearest), minus W / 2, floored at 0.
int64_t ws_split_excess(int32_t width);

void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const uint32_t* values, int count);
void gpu_ws_set_netplay_local_viewport(int on, int slot);
void gpu_ws_set_local_viewport_native_wide(int on);
int gpu_ws_netplay_local_viewport_base_x(void);
int gpu_ws_netplay_local_viewport_width(void);
void gpu_vertical_split_debug(int* split, int* left_age, int* right_age);
int ws_local_viewport_draw_target(int32_t* x);
// The same test over the shared layout: the drawing whose VRAM effects it decides is alike on every peer.
int ws_shared_viewport_draw_target(int32_t* x);
int ws_display_viewport_draw_target(int32_t* x);
// 1 for a flat rectangle or line that is the divider between the halves (drawn at its 4:3 place).
int ws_local_viewport_divider(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t attr, int flags);
// The word loaded at a local-viewport width site, in scaled mode.
uint32_t psx_ws_local_viewport_width(uint32_t value);
void gpu_ws_set_local_view_only(int on);
int gpu_ws_local_view_only(void);
void gpu_ws_set_local_view_scope(int on);

}  // extern "C"
