// ws_view.h — the camera view anchor of native-wide mode: it follows the game's camera X between
// the level bounds (guest halfwords at configured addresses) and shares the 2 x offset extra pixels
// out between the two sides, so that a side facing a level end reveals only up to that end; what
// cannot be revealed becomes fill. A mod may pin the view to a manual anchor instead.
// Emulation thread only.
#pragma once

#include <cstdint>

#include "runtime/gpu/widescreen/ws_config.h"

extern "C" {

// reveal_left + reveal_right + fill_left + fill_right = 2 x offset; shift = reveal_left + fill_left - offset.
struct WsView {
    int32_t reveal_left, reveal_right, shift, fill_left, fill_right;
};
// A background layer's view, written by the background-layer code for packets in [start, end).
struct WsViewLayer {
    uint32_t start, end, frame;
    WsView view;
};
inline constexpr int kWsViewLayers = 8;

extern int32_t ws_view_bounds_override, ws_view_bounds_min, ws_view_bounds_max;
extern WsView ws_view;
extern uint32_t ws_view_frame;  // 0xFFFFFFFF: no sample
extern WsViewLayer ws_view_layers[kWsViewLayers];

// Zeros turn camera anchoring off; always drops the manual anchor and the bounds override.
void gpu_ws_set_view_anchor(uint32_t camera_addr, uint32_t min_addr, uint32_t max_addr, uint32_t active_addr);
int gpu_ws_set_view_bounds_override(int on, int min, int max);
void gpu_ws_set_manual_view_anchor(int on, int anchor);
void ws_view_sample(void);
int ws_view_enabled(void);
void ws_view_current(WsView* view);
void ws_view_packet(WsView* view);
// The drawing area's X bounds as the host renderer sees them (widened for picture targets).
void draw_area_host_x_bounds(int32_t* left, int32_t* right);

}  // extern "C"
