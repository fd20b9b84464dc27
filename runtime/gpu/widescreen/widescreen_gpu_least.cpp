// widescreen_gpu_least.cpp — LEAST FORM of the widescreen engine's wide packet roles and of the
// scene hand-back after a render pass (see widescreen_gpu.h), until they are written: no packet is
// wide by its role and nothing is handed back. Also holds the framebuffer bases and margin-clear
// stamps the GPU records.
#include "runtime/gpu/widescreen/widescreen_gpu.h"

extern "C" {

int32_t ws_fb_base[4] = {};
int32_t ws_fb_n = 0;
uint32_t clear_frame[512] = {};
uint32_t clear_generation[512] = {};

void gpu_pass_scene_transfer(void) {}

int ws_role_is_wide_packet(uint32_t) { return 0; }

}  // extern "C"
