// widescreen_gpu_least.cpp — LEAST FORM of the widescreen engine's backdrop detection and background
// layers (see widescreen_gpu.h), until they are written: no primitive belongs to a backdrop, no host
// background arena, and the detector is only kept. Render-pass
// checkpoints already carry the backdrop detector, every tag table and the native 4:3 scene state.
#include "runtime/gpu/widescreen/widescreen_gpu.h"

#include <algorithm>
#include <cstring>

#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/gpu/widescreen/ws_native43.h"

extern "C" {

int32_t ws_fb_base[4] = {};
int32_t ws_fb_n = 0;
uint32_t g_bg2d_host_size = 0;
uint32_t g_bg2d_host_generation = 0;
uint32_t clear_frame[512] = {};
uint32_t clear_generation[512] = {};

int gpu_ws_background_requires_full_composite(void) { return 0; }

WsBackdropDetector ws_bdx = {};
void ws_bdx_evaluate(void) {}
int psx_ws_prim_in_backdrop(void) { return 0; }
uint32_t ws_bg2d_host_packet(void) { return 0; }

// A pass puts back the backdrop detector, every primitive tag table and the native 4:3 scene state.
uint32_t ws_pass_state_bytes(void) { return sizeof ws_bdx + ws_tags_state_bytes() + ws_native43_state_bytes(); }
void ws_pass_state_save(uint8_t* out) {
    std::memcpy(out, &ws_bdx, sizeof ws_bdx);
    ws_tags_state_save(out + sizeof ws_bdx);
    ws_native43_state_save(out + sizeof ws_bdx + ws_tags_state_bytes());
}
void ws_pass_state_restore(const uint8_t* in) {
    std::memcpy(&ws_bdx, in, sizeof ws_bdx);
    ws_tags_state_restore(in + sizeof ws_bdx);
    ws_native43_state_restore(in + sizeof ws_bdx + ws_tags_state_bytes());
}
void gpu_pass_scene_transfer(void) {}

uint32_t g_bg2d_host_base = 0;
int ws_role_is_wide_packet(uint32_t) { return 0; }

// The background column ring's configuration: kept for that code, not acted on here.
namespace {
uint32_t s_bg2d[8] = {};
}  // namespace

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap) {
    const uint32_t values[8] = {layer_base, ring_base,  map_size_addr,       layer_stride_addr,
                                ring_cols,  layer_count, layer_struct_stride, packet_cap};
    std::copy(values, values + 8, s_bg2d);
}

}  // extern "C"
