// ws_present.h — what presentation asks and tells the widescreen engine: the projection it is
// configured with, the netplay local viewport, the native-wide extension and its shutter, the
// fixed-frame geometry and the engine's debug counters for the present ring.
//
// LEAST FORM (ws_present_least.cpp): the engine keeps the configuration it is given and never
// presents native wide, a local view only or a fixed frame.
#pragma once

#include <cstdint>

struct GpuWsDebug {
    uint64_t frame;        // the engine's frame counter
    uint64_t event_frame;  // frame of the last wide event
    uint32_t counter_a, counter_b;
    uint8_t game_mode, native, recent;
};

extern "C" {

void gpu_ws_configure(int num, int den, uint32_t anchor_addr, uint8_t hud_sprt, int mode);
// The configuration last given (tests and the debug view).
void gpu_ws_configured(int* num, int* den, int* mode);
int gpu_ws_local_view_only(void);
void gpu_ws_set_netplay_local_viewport(int on, int port);
int gpu_ws_netplay_local_viewport_width(void);
int gpu_ws_netplay_local_viewport_base_x(void);
int ws_native_wide_active(void);
int ws_nw_extra(void);
uint32_t gpu_ws_shutter_open(void);  // Q16 open fraction
void gpu_ws_note_wide_present(int half_extra, int present_width);
// The fixed-frame inset and total width; 0 when no fixed frame applies.
int gpu_ws_fixed_frame_geometry(int* inset, int* total_width);
void gpu_ws_get_debug(GpuWsDebug* out);
int gpu_ws_display_width(void);

}  // extern "C"
