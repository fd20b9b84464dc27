// gpu_diag.h — what the debug server and tools read of the GPU (command counters, the histories of
// VRAM uploads and reads with the guest context that issued them, the shaded-quad capture, the
// drawing environment, single VRAM pixels), and the switches that couple the GPU to PGXP precision
// for texture correction and for projective rendering during render passes. Emulation thread only;
// the getters only read. Every output pointer may be null.
#pragma once

#include <cstdint>

#include "runtime/gpu/gpu_internal.h"

extern "C" {

uint32_t gpu_get_opcode_count(uint32_t op);
uint64_t gpu_get_gp0_count(void);
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy);

// The first 128 CPU-to-VRAM uploads; false for i outside 0..count-1 (nothing written).
int32_t gpu_get_a0_count(void);
bool gpu_get_a0_history(int32_t i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* word0,
                        uint32_t* word1, uint32_t* received);
bool gpu_get_a0_extra(int32_t i, uint32_t* function, uint32_t* sp, uint32_t* ra, uint32_t* s1, uint32_t stack[10]);
bool gpu_get_a0_src(int32_t i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame);

// The last 256 VRAM-to-CPU reads; i counts from the oldest record held.
uint64_t gpu_get_c0_total(void);
uint64_t gpu_get_c0_count(void);
bool gpu_get_c0_history(int32_t i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* function,
                        uint32_t* sp, uint32_t* s1, uint32_t* word0, uint32_t* word1, uint32_t* words_read);
uint32_t gpu_get_c0_frame(int32_t i);

// Shaded quadrilaterals drawn while armed (at most 32); the getter hands out the records and disarms.
void gpu_arm_shaded_quad_capture(void);
int32_t gpu_get_shaded_quad_capture(const GpuShadedQuadRecord** records);

void gpu_get_crtc_debug(int32_t* x1, int32_t* x2, int32_t* y1, int32_t* y2, int32_t* hres1, int32_t* hres2);
void gpu_get_draw_area(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, int32_t* offset_x,
                       int32_t* offset_y);
// The drawing area and offset, the texture-page word (with dither, mask bits and texture disable), the
// texture window.
void gpu_get_drawing_environment(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, int32_t* offset_x,
                                 int32_t* offset_y, int32_t* texpage, int32_t* texture_window);
uint16_t gpu_vram_peek(uint32_t x, uint32_t y);  // 0 outside VRAM

// There is no ring of raw GP0 words: these report an empty one.
void gpu_gp0_ring_set_frozen(int frozen);
uint64_t gpu_gp0_ring_total(void);
uint32_t gpu_gp0_ring_capacity(void);
uint32_t gpu_gp0_ring_max_words(void);  // 12, the longest GP0 packet
int gpu_gp0_ring_dump_frame(void);
void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last);

// Texture correction (perspective weights from PGXP depths).
void gpu_texture_correction_set(int on);
int gpu_texture_correction_enabled(void);
uint32_t gpu_texture_correction_hits(void);
void gpu_texture_correction_stats(uint64_t* attempts, uint64_t* armed, uint64_t* no_correction, uint64_t* no_source,
                                  uint64_t* no_depth);
// PGXP is on while texture correction, GTE geometry correction, precise nclip or native-wide projection
// correction wants it; the GTE calls this when geometry correction changes.
void gpu_pgxp_rederive_enable(void);
void psx_mod_set_native_wide_projection_correction(int on);
// The switch, and the number of vertices whose clamped x its precise position replaced.
int gpu_ws_native_wide_projection_correction(uint64_t* vertices);

// Projective rendering during render passes.
void psx_mod_set_render_projective(int on);
int gpu_render_projective_switch(void);  // the switch alone, without the pass and scope
int gpu_render_projective_enabled(void);
int gpu_render_projective_begin(void);
void gpu_render_projective_end(void);
int psx_mod_texture_banks_supported(void);

}  // extern "C"
