// gl_renderer.h — what the GPU command processor asks of the OpenGL renderer while it prepares
// primitives: whether PGXP data is wanted, the native-wide triangle note and mod texture banks; and
// what the texture-replacement front asks of its cache of uploaded replacement textures.
//
// The first two are in gpu_gl_settings.cpp and gpu_gl_diag.cpp, the texture banks and the
// replacement-texture cache in gpu_gl_texbank.cpp.
#pragma once

#include <cstdint>

extern "C" {

// 1 when the renderer draws with PGXP depth, colour perspective, seams or the bloom source.
int gl_renderer_pgxp_render_wanted(void);
// A triangle the command processor recovered for the native-wide view (flag non-zero): counted
// while a native-wide surface is bound.
void gl_renderer_note_wide_triangle_recovery(int flag);
// Selects mod texture bank id & 0xFFFF for the textured draws that follow (id 0 deselects and always
// succeeds); 0 when refused (no pipeline, HD texture mode, dual raster without a mod netplay profile
// that needs banks, no pixels, or pixels GL refuses). The live-CLUT form takes the bank's palette
// from VRAM.
int gl_renderer_select_texture_bank(uint32_t id);
int gl_renderer_select_texture_bank_live_clut(uint32_t id);
int gl_renderer_texture_banks_supported(void);
// Deletes the textures of banks start & 0xFFFF .. + count - 1 (nothing for start 0, a count of 0 or
// a range beyond the last id).
void gl_renderer_forget_texture_bank_range(uint32_t start, int count);
// Drops every cached replacement texture (after parking the render thread).
void gl_renderer_clear_hd_texture_cache(void);
// 1 with its size when a replacement texture for exactly (identity, generation) is uploaded.
int gl_renderer_hd_texture_cached(uint64_t identity, uint64_t generation, int* width, int* height);

}  // extern "C"
