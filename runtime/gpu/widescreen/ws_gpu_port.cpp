// ws_gpu_port.cpp — the GPU's side of the widescreen engine's GPU port (see ws_config.h): the
// display description, the split-screen ages, the wide target, the PGXP rule, the scene hold and the
// movie decoder's activity,
// attached by every GPU reset.
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_config.h"

namespace {

void split_ages(int* left, int* right) {
    *left = g_gpu_split.left_age;
    *right = g_gpu_split.right_age;
}

int movie_recent() { return mdec_recently_active(30); }

const WsGpuPort kGpuPort = {gpu_get_display_info, gpu_display_width, split_ages, ws_nw_sync_target, gpu_pgxp_rederive_enable,
                            ws_gpu_reset_scene_hold, movie_recent};

}  // namespace

extern "C" void ws_attach_gpu(void) { ws_gpu_port_install(&kGpuPort); }
