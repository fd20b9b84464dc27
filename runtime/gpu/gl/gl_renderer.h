// gl_renderer.h — what the GPU command processor asks of the OpenGL renderer while it prepares
// primitives: PGXP depth, the native-wide triangle note and mod texture banks.
//
// The implementation behind this header is, for now, the least form (gl_renderer_least.cpp): there
// is no OpenGL renderer, so no depth is wanted and every texture bank is refused.
#pragma once

#include <cstdint>

extern "C" {

int gl_renderer_pgxp_render_wanted(void);
void gl_renderer_note_wide_triangle_recovery(int flag);
// Selects a mod texture bank for the textured draws that follow (0 deselects); 0 when unusable.
int gl_renderer_select_texture_bank(uint16_t bank);
int gl_renderer_select_texture_bank_live_clut(uint16_t bank);
int gl_renderer_texture_banks_supported(void);

}  // extern "C"
