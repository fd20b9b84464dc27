// gl_renderer_least.cpp — LEAST FORM of the OpenGL renderer's mod texture banks (see gl_renderer.h),
// until the banks are written: every bank is refused, so banked packets are not drawn.
#include "runtime/gpu/gl/gl_renderer.h"

extern "C" {

int gl_renderer_select_texture_bank(uint16_t) { return 0; }
int gl_renderer_select_texture_bank_live_clut(uint16_t) { return 0; }
int gl_renderer_texture_banks_supported(void) { return 0; }

}  // extern "C"
