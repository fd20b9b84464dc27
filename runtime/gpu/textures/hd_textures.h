// hd_textures.h — the texture-replacement front as the drawing front reaches it.
//
// The drawing front tells it where VRAM is, brackets every CPU-to-VRAM upload and VRAM copy, reports
// the texel rectangle every textured draw samples (only while dumping) and the VRAM rectangles that
// draws overwrite, so that replaced textures are forgotten when the guest redraws them. Emulation
// thread only.
//
// The implementation behind this header is, for now, the least form (hd_textures_least.cpp):
// replacement and dumping are never active, every note is dropped and there is no residency blob.
#pragma once

#include <cstdint>

extern "C" {

int gpu_hd_textures_active(void);
int gpu_hd_textures_dump_enabled(void);
void gpu_hd_textures_set_vram(uint16_t* vram);
// The front reads VRAM from this buffer from now on and keeps its tracking: for a renderer that hands
// the CPU copy from one buffer to another (set_vram, once at start, also forgets what it tracked).
void gpu_hd_textures_bind_vram(uint16_t* vram);
// Re-applies the front's state to VRAM that was restored wholesale (a state load).
void gpu_hd_textures_restage(void);
void gpu_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gpu_hd_textures_end_copy(void);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
// pixels: the uploaded rectangle, w per row; null when the caller has none to hand.
void gpu_hd_textures_track_upload(int x, int y, int w, int h, const uint16_t* pixels);
// w or h <= 0 is ignored; more than 1024 x 512 forgets everything.
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
// The upload tracking as a residency blob ("PHDR") for save states and rewind: 1 with a new heap
// blob (the caller frees it with free()), 0 without; and applying one (nonzero when taken).
int gpu_hd_textures_residency_save(uint8_t** blob, uint64_t* size);
int gpu_hd_textures_residency_load(const uint8_t* blob, uint64_t size);
// rect: first column, first row, last column, last row of the sampled texels (within one 256 span).
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t rect[4],
                                  uint32_t texture_window, int semi);

}  // extern "C"
