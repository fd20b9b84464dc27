// fmv_hd_least.cpp — LEAST FORM of the high-definition movie-frame lookup (see fmv_hd.h), until
// replacement movies are written: nothing is loaded, so every lookup misses without being counted.
#include "runtime/gpu/textures/fmv_hd.h"

#include <cstdio>

extern "C" {

int gpu_fmv_hd_lookup(const uint32_t*, int, int, int, const GpuFmvHdKey*, GpuFmvHdFrame*) { return 0; }

void gpu_fmv_hd_reset_tracking(void) {}

void gpu_fmv_hd_debug_json(char* buf, int size) {
    if (!buf || size < 1) return;
    std::snprintf(buf, size_t(size),
                  "\"init\":0,\"enabled\":0,\"movies\":0,\"queries\":0,\"hd_frames\":0,\"misses\":0,"
                  "\"last_src\":[-1,-1],\"last_best_dist\":0,\"last_best_frame\":-1,\"cur_src\":-1,\"dy\":0,"
                  "\"guest_cycle\":0,\"epoch\":0,\"stream_generation\":0,\"stream_lba\":-1,\"delivered_lba\":-1,"
                  "\"decode_serial\":0");
}

}  // extern "C"
