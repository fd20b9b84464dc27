// ws_present_least.cpp — LEAST FORM of the widescreen engine's presentation side (see
// ws_present.h): the configuration is kept; native wide, local views and fixed frames never apply.
#include "runtime/gpu/widescreen/ws_present.h"

namespace {
int s_num = 4, s_den = 3, s_mode = 0;
}

extern "C" {
void gpu_ws_configure(int num, int den, uint32_t, uint8_t, int mode) {
    s_num = num;
    s_den = den;
    s_mode = mode;
}
void gpu_ws_configured(int* num, int* den, int* mode) {
    if (num) *num = s_num;
    if (den) *den = s_den;
    if (mode) *mode = s_mode;
}
int gpu_ws_local_view_only(void) { return 0; }
void gpu_ws_set_netplay_local_viewport(int, int) {}
int gpu_ws_netplay_local_viewport_width(void) { return 0; }
int gpu_ws_netplay_local_viewport_base_x(void) { return 0; }
int ws_native_wide_active(void) { return 0; }
int ws_nw_extra(void) { return 0; }
uint32_t gpu_ws_shutter_open(void) { return 0x10000; }
void gpu_ws_note_wide_present(int, int) {}
int gpu_ws_fixed_frame_geometry(int* inset, int* total_width) {
    if (inset) *inset = 0;
    if (total_width) *total_width = 0;
    return 0;
}
void gpu_ws_get_debug(GpuWsDebug* out) {
    if (out) *out = GpuWsDebug{};
}
int gpu_ws_display_width(void) { return 0; }
}
