// gl_renderer_least.cpp — LEAST FORM of the OpenGL renderer's mod texture banks and its cache of
// replacement textures (see gl_renderer.h), until they are written: every bank is refused, so banked
// packets are not drawn, and no replacement texture is ever cached, so there is nothing to clear.
#include "runtime/gpu/gl/gl_renderer.h"

extern "C" {

int gl_renderer_select_texture_bank(uint16_t) { return 0; }
int gl_renderer_select_texture_bank_live_clut(uint16_t) { return 0; }
int gl_renderer_texture_banks_supported(void) { return 0; }
void gl_renderer_clear_hd_texture_cache(void) {}
int gl_renderer_hd_texture_cached(uint64_t, uint64_t, int*, int*) { return 0; }

}  // extern "C"
