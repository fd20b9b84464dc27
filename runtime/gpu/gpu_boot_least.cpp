// gpu_boot_least.cpp — LEAST FORM of the GPU's and DMA's session bring-up (see gpu_boot.h).
#include "runtime/gpu/gpu_boot.h"

namespace {
int s_backend = GR_BACKEND_SOFTWARE;
int s_scale = 1;
int s_pal;
void (*s_vblank_callback)(void);
}  // namespace

extern "C" {

void dma_init(void) {}
void gr_set_backend(int backend) { s_backend = backend; }
int gr_backend(void) { return s_backend; }
int gr_scale(void) { return s_scale; }
void gr_set_scale(int scale) { s_scale = scale < 1 ? 1 : scale; }
void gpu_init(void) {}
void gpu_set_vblank_callback(void (*callback)(void)) { s_vblank_callback = callback; }
void (*gpu_vblank_callback(void))(void) { return s_vblank_callback; }
void gpu_set_power_on_video_mode(int pal) { s_pal = pal ? 1 : 0; }
int gpu_power_on_video_mode_is_pal(void) { return s_pal; }

}  // extern "C"
