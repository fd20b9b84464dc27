// gpu_boot.h — what start-up calls to bring the GPU, its drawing front and DMA up for a session.
//
// LEAST FORM until the GPU command processor and the renderers are written: the backend choice and
// the VBlank callback are remembered, the power-on video mode is kept, and the resets do nothing
// beyond that (the GPU and DMA registers are the I/O least forms of gpu.h and dma.h).
#pragma once

extern "C" {

enum : int { GR_BACKEND_SOFTWARE = 0, GR_BACKEND_OPENGL = 1, GR_BACKEND_VULKAN = 2 };

void dma_init(void);
void gr_set_backend(int backend);
int gr_backend(void);
int gr_scale(void);
void gr_set_scale(int scale);
void gpu_init(void);
// Called at every guest VBlank once set (null removes it).
void gpu_set_vblank_callback(void (*callback)(void));
void (*gpu_vblank_callback(void))(void);
void gpu_set_power_on_video_mode(int pal);
int gpu_power_on_video_mode_is_pal(void);

}  // extern "C"
