// widescreen_gpu_least.cpp — LEAST FORM of the widescreen engine's native-wide drawing side (see
// widescreen_gpu.h), until native-wide drawing, backdrops and the background layers are written:
// native-wide transforms that leave vertices alone, the wide target off, the drawing switches
// stored, and the plain drawing-area and triangle-size rules.
#include "runtime/gpu/widescreen/widescreen_gpu.h"

#include <algorithm>
#include <cstring>

#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_view.h"

extern "C" {

int32_t ws_fb_base[4] = {};
int32_t ws_fb_n = 0;
uint32_t g_bg2d_host_size = 0;
uint32_t g_bg2d_host_generation = 0;
uint32_t ws_nw_left_hud_packet_lo = 0;
uint32_t ws_nw_left_hud_packet_hi = 0;
uint32_t clear_frame[512] = {};
uint32_t clear_generation[512] = {};
int32_t ws_census_on = 0;
WsCensusRecord* ws_census = nullptr;
uint64_t ws_census_seq = 0;

void ws_gpu_reset_scene_tracking(uint32_t stamp) { ws_config_reset_stamps(stamp); }
void ws_gpu_reset_scene_hold(void) {}
int ws_clear_reveal_enabled(void) { return 0; }

int gpu_ws_background_requires_full_composite(void) { return 0; }
int gpu_ws_nw_flat_backdrop_enabled(void) { return 0; }
int g_ws_tex_edge_pct = 0;

// Outside native-wide mode the wide view is reset and the wide target is off.
void ws_nw_sync_target(void) {
    gr_wide_set_view(0, 0, 0, 0);
    gr_wide_disable_target();
}

WsBackdropDetector ws_bdx = {};
void ws_bdx_evaluate(void) {}
int psx_ws_prim_in_backdrop(void) { return 0; }
uint32_t ws_bg2d_host_packet(void) { return 0; }


// A pass puts back the backdrop detector and every primitive tag table.
uint32_t ws_pass_state_bytes(void) { return sizeof ws_bdx + ws_tags_state_bytes(); }
void ws_pass_state_save(uint8_t* out) {
    std::memcpy(out, &ws_bdx, sizeof ws_bdx);
    ws_tags_state_save(out + sizeof ws_bdx);
}
void ws_pass_state_restore(const uint8_t* in) {
    std::memcpy(&ws_bdx, in, sizeof ws_bdx);
    ws_tags_state_restore(in + sizeof ws_bdx);
}
void gpu_pass_scene_transfer(void) {}

uint32_t g_bg2d_host_base = 0;
int ws_role_is_wide_packet(uint32_t) { return 0; }

// The plain size rule: more than 1023 wide or 511 high is not drawn.
int gpu_triangle_rejected(const int32_t xs[], const int32_t ys[], int a, int b) {
    const int32_t px[3] = {xs[a], xs[1], xs[b]}, py[3] = {ys[a], ys[1], ys[b]};
    int32_t lx = px[0], hx = px[0], ly = py[0], hy = py[0];
    for (int i = 1; i < 3; ++i) {
        lx = px[i] < lx ? px[i] : lx;
        hx = px[i] > hx ? px[i] : hx;
        ly = py[i] < ly ? py[i] : ly;
        hy = py[i] > hy ? py[i] : hy;
    }
    return hx - lx > 1023 || hy - ly > 511;
}

int native_wide_projective_draw(void) { return 0; }
void ws_nw_backdrop_stretch_quad(int32_t*, int32_t*) {}
int ws_nw_radial_mask_transform(int32_t*, int32_t*) { return 0; }
void ws_nw_hud_shift_vertices(int32_t*, int) {}
int ws_nw_hud_shift(int32_t, int32_t) { return 0; }
int ws_nw_reveal_edges(int) { return 0; }


void ws_repeat_textured_rect_reveal(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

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

// Switches of native-wide drawing and the background layers: kept for
// that drawing, not acted on here (the left-HUD packet range is read by the GP0 path).
namespace {
struct Switches {
    int nw_hud_corners, nw_backdrop, nw_flat_backdrop,
        nw_phase_backdrop, clear_reveal, nw_textured_edges;
    uint32_t nw_textured_edge_scale;
    uint32_t bg2d[8];
} s_switches{};
}  // namespace

void gpu_ws_set_nw_hud_corners(int on) { s_switches.nw_hud_corners = on != 0; }
void gpu_ws_set_nw_backdrop(int on) { s_switches.nw_backdrop = on != 0; }
void gpu_ws_set_nw_flat_backdrop(int on) { s_switches.nw_flat_backdrop = on != 0; }
void gpu_ws_set_nw_phase_backdrop(int on) { s_switches.nw_phase_backdrop = on != 0; }
void gpu_ws_set_clear_reveal(int on) { s_switches.clear_reveal = on != 0; }

void gpu_ws_set_nw_textured_edges(int on, uint32_t scale) {
    s_switches.nw_textured_edges = on != 0;
    s_switches.nw_textured_edge_scale = scale;
}

void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    ws_nw_left_hud_packet_lo = lo & 0x1FFFFFFFu;
    ws_nw_left_hud_packet_hi = hi & 0x1FFFFFFFu;
}

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap) {
    const uint32_t values[8] = {layer_base, ring_base,  map_size_addr,       layer_stride_addr,
                                ring_cols,  layer_count, layer_struct_stride, packet_cap};
    std::copy(values, values + 8, s_switches.bg2d);
}

}  // extern "C"
