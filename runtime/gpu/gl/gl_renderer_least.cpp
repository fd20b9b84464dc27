// gl_renderer_least.cpp — LEAST FORM of the OpenGL renderer's primitive queries (see gl_renderer.h),
// until the renderer is written: no PGXP depth wanted, texture banks refused.
#include "runtime/gpu/gl/gl_renderer.h"

extern "C" {

int gl_renderer_pgxp_render_wanted(void) { return 0; }
void gl_renderer_note_wide_triangle_recovery(int) {}
int gl_renderer_select_texture_bank(uint16_t) { return 0; }
int gl_renderer_select_texture_bank_live_clut(uint16_t) { return 0; }
int gl_renderer_texture_banks_supported(void) { return 0; }

}  // extern "C"
