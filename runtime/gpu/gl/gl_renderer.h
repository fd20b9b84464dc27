// gl_renderer.h — what the GPU command processor asks of the OpenGL renderer while it prepares
// primitives: whether PGXP data is wanted, the native-wide triangle note and mod texture banks; and
// what the texture-replacement front asks of its cache of uploaded replacement textures.
//
// The first two are the renderer's own (gpu_gl_settings.cpp, gpu_gl_diag.cpp). The texture banks
// and the replacement-texture cache are, for now, the least form (gl_renderer_least.cpp): every bank
// is refused, and the renderer caches no replacement texture (clearing does nothing, nothing is
// cached).
#pragma once

#include <cstdint>

extern "C" {

// 1 when the renderer draws with PGXP depth, colour perspective, seams or the bloom source.
int gl_renderer_pgxp_render_wanted(void);
// A triangle the command processor recovered for the native-wide view (flag non-zero): counted
// while a native-wide surface is bound.
void gl_renderer_note_wide_triangle_recovery(int flag);
// Selects a mod texture bank for the textured draws that follow (0 deselects); 0 when unusable.
int gl_renderer_select_texture_bank(uint16_t bank);
int gl_renderer_select_texture_bank_live_clut(uint16_t bank);
int gl_renderer_texture_banks_supported(void);
// Drops every cached replacement texture (after parking the render thread).
void gl_renderer_clear_hd_texture_cache(void);
// 1 with its size when a replacement texture for exactly (identity, generation) is uploaded.
int gl_renderer_hd_texture_cached(uint64_t identity, uint64_t generation, int* width, int* height);

}  // extern "C"
