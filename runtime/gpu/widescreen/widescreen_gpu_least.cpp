// widescreen_gpu_least.cpp — LEAST FORM of the widescreen engine's GPU side (see widescreen_gpu.h),
// until the engine is written: widescreen off, no view, no tags, plain drawing-area rules.
#include "runtime/gpu/widescreen/widescreen_gpu.h"

#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_internal.h"

extern "C" {

int32_t ws_mode = 0;
int32_t ws_fb_base[4] = {};
int32_t ws_fb_n = 0;
uint32_t ws_view_camera_addr = 0;
int32_t ws_view_manual = 0;
uint32_t g_bg2d_host_size = 0;
uint32_t g_bg2d_host_generation = 0;
uint32_t ws_nw_left_hud_packet_lo = 0;
uint32_t ws_nw_left_hud_packet_hi = 0;
uint32_t clear_frame[512] = {};
uint32_t clear_generation[512] = {};
int32_t ws_census_on = 0;
WsCensusRecord* ws_census = nullptr;
uint64_t ws_census_seq = 0;

void ws_gpu_reset_scene_tracking(uint32_t) {}
void ws_gpu_invalidate_tags(void) {}
void ws_gpu_reset_scene_hold(void) {}
void ws_set_shutter_q16(int32_t) {}
void ws_set_fixed_frame(int) {}
int ws_clear_reveal_enabled(void) { return 0; }

int ws_disp_x(void) { return 0; }
int ws_disp_w(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.width;
}
int ws_nw_offset(void) { return 0; }
int ws_view_enabled(void) { return 0; }
void ws_view_current(int32_t view[3]) { view[0] = view[1] = view[2] = 0; }
void ws_view_packet(int32_t view[3]) { view[0] = view[1] = view[2] = 0; }
int psx_ws_prim_is_tagged(void) { return 0; }
int ws_role_is_view_packet(uint32_t) { return 0; }
int ws_explicit_hud_anchor_ex(int32_t*, int32_t*) { return 0; }
void split_trace_note_draw_area(void) {}

// Outside native-wide mode the wide view is reset and the wide target is off.
void ws_nw_sync_target(void) {
    gr_wide_set_view(0, 0, 0, 0);
    gr_wide_disable_target();
}

int ws_local_viewport_draw_target(int32_t*) { return 0; }

void draw_area_host_x_bounds(int32_t* left, int32_t* right) {
    *left = g_gpu.draw_area_left;
    *right = g_gpu.draw_area_right;
}

int draw_area_out_bbox(const int32_t xs[3], const int32_t ys[3]) {
    int32_t left, right;
    draw_area_host_x_bounds(&left, &right);
    int32_t min_x = xs[0], max_x = xs[0], min_y = ys[0], max_y = ys[0];
    for (int i = 1; i < 3; ++i) {
        min_x = xs[i] < min_x ? xs[i] : min_x;
        max_x = xs[i] > max_x ? xs[i] : max_x;
        min_y = ys[i] < min_y ? ys[i] : min_y;
        max_y = ys[i] > max_y ? ys[i] : max_y;
    }
    return max_x < left || min_x > right || max_y < g_gpu.draw_area_top || min_y > g_gpu.draw_area_bottom;
}

int draw_area_out_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return 1;
    int32_t left, right;
    draw_area_host_x_bounds(&left, &right);
    return x + w <= left || x > right || y + h <= g_gpu.draw_area_top || y > g_gpu.draw_area_bottom;
}

}  // extern "C"
